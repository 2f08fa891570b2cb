/*
 * Formats race results as CSV rows, JSON lines or a text summary, and draws the progress bar.
 * MakeResultWriter picks the writer; the CSV and JSON writers emit each race as it is handed to
 * Race, while the text writer stays silent until Finish gets the collected statistics. The writers
 * share a TOutputStream by reference, so it must outlive them. It gathers text and passes it to
 * the descriptor in large pieces, which means a failed write may surface in a later Write or
 * Flush. The progress bar bypasses it and writes straight to standard error.
 */
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "maze/errors.h"
#include "maze/maze_generator.h"
#include "race/brain_library.h"

namespace skitterun {

namespace {

// Takes the error number as a parameter, so a caller can save errno before other calls change it.
[[noreturn]] void CannotWrite(const std::string& name, int error) {
  throw TFileError("Cannot write " + name + ": " + std::strerror(error));
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Integral values print whole and ignore decimals; a missing value becomes "-" so that its column
// is not left blank.
template <typename T>
std::string OrDash(const std::optional<T>& value, int decimals) {
  if (!value) return "-";
  if constexpr (std::is_integral_v<T>) {
    return std::to_string(*value);
  } else {
    return Fixed(*value, decimals);
  }
}

// Characters, not bytes: names are UTF-8.
std::size_t Width(std::string_view text) {
  // Every UTF-8 byte after the first of a character has the form 10xxxxxx, so counting the others
  // counts characters: a two-byte letter counts once.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Cuts to width characters, dots included, without splitting one. With width 28, kept reaches 25
// at the first byte of the 26th character; the loop stops there, leaving 25 characters and three
// dots. The width must be at least 3, or width - 3 wraps.
std::string Shortened(const std::string& text, std::size_t width) {
  if (Width(text) <= width) return text;
  std::size_t bytes = 0;
  for (std::size_t kept = 0; bytes < text.size(); ++bytes) {
    if ((text[bytes] & 0xC0) != 0x80 && kept++ == width - 3) break;
  }
  return text.substr(0, bytes) + "...";
}

std::string SetTable(const TMazeSetStats& set) {
  // The cells given to Row below must follow this order; true aligns a column to the right.
  TTextTable table({{"slot", true},
                    {"brain", false},
                    {"name", false},
                    {"arrived", true},
                    {"mean", true},
                    {"median", true},
                    {"worst", true},
                    {"fewest", true},
                    {"x fewest", true},
                    {"wins", true},
                    {"invalid", true},
                    {"crashes", true},
                    {"us/decision", true}});
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const TSlotStats& s = set.bySlot[static_cast<std::size_t>(slot - 1)];
    table.Row({std::to_string(slot), BrainFileName(slot), Shortened(s.Name(), 28),
               std::to_string(s.Arrivals()) + "/" + std::to_string(s.Races()),
               OrDash(s.MeanTurns(), 1), OrDash(s.MedianTurns(), 1), OrDash(s.WorstTurns(), 0),
               OrDash(s.MeanFewestAdvances(), 1), OrDash(s.TurnsPerFewestAdvance(), 2),
               std::to_string(s.Wins()), std::to_string(s.Invalid()), std::to_string(s.Crashes()),
               OrDash(s.MicrosecondsPerDecision(), 3)});
  }
  return table.Text();
}

class TCsvWriter final : public TResultWriter {
 public:
  explicit TCsvWriter(TOutputStream& out) : out_(out) {}
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze) override {
    // With the first result, so that a run that cannot start leaves standard output empty.
    if (!started_) out_.Write("race,maze,slot,brain,name,arrived,turn,order,invalid,crash\n");
    started_ = true;
    const std::string prefix = std::to_string(outcome.race) + "," + CsvField(maze.Label()) + ",";
    const std::string crash = outcome.crash ? CsvField(outcome.crash->Describe()) : "";
    std::string rows;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      rows += prefix + std::to_string(slot) + "," + BrainFileName(slot) + "," + CsvField(s.name);
      // Each branch puts five commas between the name and the crash text, so the crash stays in
      // the tenth column. For a slot that did not arrive, ",false,," and the comma before invalid
      // leave turn and order empty.
      if (outcome.crash) {
        rows += ",,,,,";  // a crashed race has no results
      } else {
        rows += s.arrived ? ",true," + std::to_string(s.turn) + "," + std::to_string(s.order)
                          : std::string(",false,,");
        rows += "," + std::to_string(s.invalid) + ",";
      }
      rows += crash + "\n";
    }
    out_.Write(rows);
  }

 private:
  TOutputStream& out_;
  bool started_ = false;
};

class TJsonWriter final : public TResultWriter {
 public:
  explicit TJsonWriter(TOutputStream& out) : out_(out) {}
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze) override {
    std::string line = "{\"race\":" + std::to_string(outcome.race) +
                       ",\"maze\":" + JsonString(maze.Label()) +
                       ",\"turns\":" + std::to_string(outcome.turns) + ",\"crash\":";
    if (outcome.crash) {
      // Slot 0 means that no brain call was running, so slot and entry both become null.
      const TRaceCrash& c = *outcome.crash;
      line += "{\"slot\":" + (c.slot ? std::to_string(c.slot) : std::string("null")) +
              ",\"entry\":" + (c.slot ? JsonString(EntryName(c.entry)) : std::string("null")) +
              ",\"turn\":" + std::to_string(c.turn) + ",\"reason\":" + JsonString(c.reason) +
              ",\"text\":" + JsonString(c.Describe()) + "}";
    } else {
      line += "null";
    }
    line += ",\"slots\":[";
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      if (slot > 1) line += ",";
      line += "{\"slot\":" + std::to_string(slot) +
              ",\"brain\":" + JsonString(BrainFileName(slot)) + ",\"name\":" + JsonString(s.name);
      // The keys stay and their values turn null, so slot objects have the same shape whether or
      // not the race crashed.
      if (outcome.crash) {
        line += ",\"arrived\":null,\"turn\":null,\"order\":null,\"invalid\":null}";
        continue;
      }
      line += std::string(",\"arrived\":") + (s.arrived ? "true" : "false") +
              ",\"turn\":" + (s.arrived ? std::to_string(s.turn) : "null") +
              ",\"order\":" + (s.arrived ? std::to_string(s.order) : "null") +
              ",\"invalid\":" + std::to_string(s.invalid) + "}";
    }
    out_.Write(line + "]}\n");
  }

 private:
  TOutputStream& out_;
};

class TTextWriter final : public TResultWriter {
 public:
  explicit TTextWriter(TOutputStream& out) : out_(out) {}
  void Race(const TRaceOutcome&, const TMazeSource&) override {}
  void Finish(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
              const TCrashLog& crashes) override {
    out_.Write(TextSummary(facts, sets, crashes));
  }

 private:
  TOutputStream& out_;
};

}  // namespace

// Measures first and prints second, as a late row may widen a column. The header is row 0 and
// counts towards the widths. Cells beyond the known columns are dropped, and short rows are
// allowed.
std::string TTextTable::Text() const {
  std::vector<std::size_t> widths(columns_.size(), 0);
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], Width(row[c]));
    }
  }
  std::string text;
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      // Cannot go below zero, since widths[c] is the largest Width in the column. A cell "12" in a
      // column 5 wide gets three spaces.
      const std::string pad(widths[c] - Width(row[c]), ' ');
      if (c > 0) line += "  ";
      line += columns_[c].second ? pad + row[c] : row[c] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

std::unique_ptr<TOutputStream> TOutputStream::Create(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) CannotWrite("\"" + path + "\"", errno);
  auto stream = std::make_unique<TOutputStream>(fd, "\"" + path + "\"");
  // Makes the destructor close the descriptor. A stream built with the public constructor leaves
  // its descriptor open, which suits one such as standard output.
  stream->owned_ = true;
  return stream;
}

TOutputStream::~TOutputStream() {
  // An exception leaving a destructor would end the program, so it stops here.
  try {
    Flush();
  } catch (const TFileError&) {
    // Flush first where the error matters; a destructor has nobody to tell.
  }
  if (owned_) close(fd_);
}

void TOutputStream::Write(std::string_view text) {
  buffer_ += text;
  // Text stays in memory until 65536 bytes have gathered, then all of it goes out at once.
  if (buffer_.size() >= (1 << 16)) Flush();
}

// write may take only part of the data: if it takes 60 of 100 bytes, the next turn offers the 40
// from offset 60. A call interrupted by a signal is repeated.
void TOutputStream::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t put = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      // errno is saved before anything can change it. Dropping the buffer keeps the destructor
      // from trying the same bytes again after the error was raised.
      const int error = errno;
      buffer_.clear();
      CannotWrite(name_, error);
    }
    done += static_cast<std::size_t>(put);
  }
  buffer_.clear();
}

// Quotes inside a quoted field are doubled: a"b becomes "a""b". An empty text counts as plain and
// gives an empty field.
std::string CsvField(std::string_view text) {
  const bool plain = text.find_first_of(",\"\r\n") == text.npos &&
                     (text.empty() || (text.front() != ' ' && text.back() != ' '));
  if (plain) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, TOutputStream& out) {
  switch (format) {
    case TOutputFormat::Csv:
      return std::make_unique<TCsvWriter>(out);
    case TOutputFormat::Json:
      return std::make_unique<TJsonWriter>(out);
    case TOutputFormat::Text:
      break;
  }
  return std::make_unique<TTextWriter>(out);
}

std::string TextSummary(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
                        const TCrashLog& crashes) {
  std::string text = std::to_string(facts.races) + (facts.races == 1 ? " race" : " races") +
                     " in " + Fixed(facts.seconds, 2) + " s";
  // No rate for a time of zero, which would divide by it.
  if (facts.seconds > 0)
    text += " (" + Fixed(static_cast<double>(facts.races) / facts.seconds, 1) + " races/s)";
  text += " on " + std::to_string(facts.jobs) + (facts.jobs == 1 ? " job" : " jobs") +
          ", at most " + std::to_string(facts.maxTurns) + " turns each\n";
  text += "brains from " + facts.brains + "\n";
  for (const TMazeSetStats* set : sets) {
    text += "\n" + set->title;
    if (set->crashed > 0) {
      text += ", " + std::to_string(set->crashed) + (set->crashed == 1 ? " race" : " races") +
              " crashed";
      if (set->crashedOutsideBrains > 0) {
        text += " (" + std::to_string(set->crashedOutsideBrains) + " outside any brain call)";
      }
    }
    text += "\n" + SetTable(*set);
  }
  text +=
      "\nmean, median, worst: turns to arrive, over the races the slot finished. fewest: the\n"
      "fewest advances from the slot's start block to the exit (no brain can do better), mean "
      "over\n"
      "the mazes; x fewest: turns taken per fewest advance. wins: first arrivals. us/decision: "
      "mean\n"
      "time a brain takes to answer, timed on a random sample of its decisions.\n";
  if (crashes.Count() > 0) {
    text += "\n" + std::to_string(crashes.Count()) +
            (crashes.Count() == 1 ? " race crashed:\n" : " races crashed:\n");
    for (const std::string& line : crashes.Lines()) text += "  " + line + "\n";
    // The log can count more crashes than it keeps lines for: 25 crashes with 20 lines end in "...
    // and 5 more".
    if (crashes.Count() > crashes.Lines().size()) {
      text += "  ... and " + std::to_string(crashes.Count() - crashes.Lines().size()) + " more\n";
    }
  }
  if (facts.firstSeed) {
    text += "\nrepeat with --seed " + std::to_string(*facts.firstSeed) + "\n";
  }
  return text;
}

TProgressBar::TProgressBar(std::uint64_t total, bool shown) : total_(total), shown_(shown) {}

void TProgressBar::Show(std::uint64_t done) {
  if (!shown_ || total_ == 0) return;
  const TClock::time_point now = TClock::now();
  if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100))
    return;
  last_ = now;
  constexpr int Width = 30;
  // With 50 of 200 races done after 10 s, part is 0.25, filled is 7 of 30 (7.5 cut down) and the
  // time left is 10 * 0.75 / 0.25 = 30 s. done must not exceed total_, or Width - filled turns
  // negative and the cast makes it huge.
  const double part = static_cast<double>(done) / static_cast<double>(total_);
  const int filled = static_cast<int>(part * Width);
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(Width - filled), '.') + "] " +
                     std::to_string(done) + "/" + std::to_string(total_) + " races, " +
                     Fixed(seconds, 0) + " s";
  if (done > 0) line += ", " + Fixed(seconds * (1 - part) / part, 0) + " s left";
  // Erases the rest of the line, so that a shorter text leaves no tail of the longer one before
  // it.
  line += "\x1b[K";
  if (::write(STDERR_FILENO, line.data(), line.size()) > 0) drawn_ = true;
}

void TProgressBar::Wipe() {
  // Lets Wipe be called repeatedly, and keeps control codes off standard error when no bar was
  // drawn.
  if (!drawn_) return;
  drawn_ = false;
  static constexpr char Clear[] = "\r\x1b[K";
  if (::write(STDERR_FILENO, Clear, sizeof Clear - 1) < 0) {
    // Nothing to be done about a terminal that went away.
  }
}

}  // namespace skitterun
