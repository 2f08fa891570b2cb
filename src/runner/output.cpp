#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/utf8.h"
#include "interrupt.h"
#include "maze/maze_generator.h"
#include "maze/util.h"
#include "plugin/brain_library.h"

namespace skitterun {

namespace {

[[noreturn]] void CannotWrite(const std::string& name, int error) {
  throw TFileError("Cannot write " + name + ": " + std::strerror(error));
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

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
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Shortened(const std::string& text, std::size_t width) {
  if (Width(text) <= width) return text;
  std::size_t bytes = 0;
  for (std::size_t kept = 0; bytes < text.size(); ++bytes) {
    if ((text[bytes] & 0xC0) != 0x80 && kept++ == width - 3) break;
  }
  return text.substr(0, bytes) + "...";
}

std::string SetTable(const TMazeSetStats& set, bool rotated) {
  std::vector<std::pair<std::string, bool>> columns{
      {"brain", false}, {"name", false},   {"arrived", true}, {"mean", true},
      {"median", true}, {"worst", true},   {"fewest", true},  {"x fewest", true},
      {"wins", true},   {"invalid", true}, {"faults", true},  {"us/decision", true}};
  // Without rotation each brain races from its own slot.
  if (!rotated) columns.insert(columns.begin(), {"slot", true});
  TTextTable table(columns);
  for (int brain = 1; brain <= SlotCount; ++brain) {
    const TSlotStats& s = set.bySlot[static_cast<std::size_t>(brain - 1)];
    std::vector<std::string> cells{BrainFileName(brain),
                                   Shortened(s.Name(), 28),
                                   std::to_string(s.Arrivals()) + "/" + std::to_string(s.Races()),
                                   OrDash(s.MeanTurns(), 1),
                                   OrDash(s.MedianTurns(), 1),
                                   OrDash(s.WorstTurns(), 0),
                                   OrDash(s.MeanFewestAdvances(), 1),
                                   OrDash(s.TurnsPerFewestAdvance(), 2),
                                   std::to_string(s.Wins()),
                                   std::to_string(s.Invalid()),
                                   std::to_string(s.Faults()),
                                   OrDash(s.MicrosecondsPerDecision(), 3)};
    if (!rotated) cells.insert(cells.begin(), std::to_string(brain));
    table.Row(std::move(cells));
  }
  return table.Text();
}

}  // namespace

std::string HeadToHeadTable(const TMazeSetStats& set) {
  TTextTable table({{"A", false},
                    {"B", false},
                    {"races", true},
                    {"A first", true},
                    {"B first", true},
                    {"both home", true},
                    {"A - B", true},
                    {"95% CI", false}});
  for (int a = 1; a <= SlotCount; ++a) {
    for (int b = a + 1; b <= SlotCount; ++b) {
      const TPairStats& p = set.pairs[PairIndex(a, b)];
      const auto interval = p.Interval95();
      table.Row({BrainFileName(a), BrainFileName(b), std::to_string(p.Races()),
                 std::to_string(p.AFirst()), std::to_string(p.BFirst()),
                 std::to_string(p.BothHome()), OrDash(p.MeanDifference(), 1),
                 interval ? Fixed(interval->first, 1) + " .. " + Fixed(interval->second, 1) : "-"});
    }
  }
  return table.Text();
}

namespace {

// The code point of one valid UTF-8 character, as far as the escapes care: controls are one or two
// bytes long, and a longer character is none.
unsigned CodePoint(std::string_view character) {
  if (character.size() == 1) return static_cast<unsigned char>(character[0]);
  if (character.size() == 2) {
    return (static_cast<unsigned char>(character[0]) & 0x1Fu) << 6 |
           (static_cast<unsigned char>(character[1]) & 0x3Fu);
  }
  return 0x800;
}

bool IsControl(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// "\x1b" for a byte, "\u009b" for a character.
std::string Escape(char kind, unsigned code) {
  constexpr std::string_view Digits = "0123456789abcdef";
  std::string text{'\\', kind};
  for (int shift = kind == 'u' ? 12 : 4; shift >= 0; shift -= 4)
    text += Digits[(code >> shift) & 15];
  return text;
}

constexpr std::array<std::string_view, 4> HeadingNames{"North", "East", "South", "West"};

}  // namespace

std::string DescribeFault(const TRaceOutcome& outcome, const TFault& fault) {
  return fault.Describe(fault.slot ? RacedFileName(fault.slot, outcome.rotation) : "");
}

void AppendTraceRow(std::string& out, std::uint64_t race, std::int32_t turn, int slot,
                    bool facingWall, std::uint8_t answer, std::int32_t x, std::int32_t y,
                    TDirection heading) {
  const auto number = [&out](auto value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  };
  number(race);
  out += ',';
  number(turn);
  out += ',';
  number(slot);
  out += facingWall ? ",wall," : ",open,";
  // A digit would read as a byte's number, so only other printable characters stand for
  // themselves.
  if (answer >= 0x20 && answer < 0x7F && !(answer >= '0' && answer <= '9')) {
    const char c = static_cast<char>(answer);
    out += CsvField(std::string_view(&c, 1));
  } else {
    out += Escape('x', answer);
  }
  out += ',';
  number(x);
  out += ',';
  number(y);
  out += ',';
  out += HeadingNames.at(static_cast<std::size_t>(heading));
  out += '\n';
}

namespace {

class TCsvWriter final : public TResultWriter {
 public:
  explicit TCsvWriter(TOutputStream& out) : out_(out) {}
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze, std::string_view) override {
    // With the first result, so that a run that cannot start leaves standard output empty.
    if (!started_) out_.Write(CsvHeader);
    started_ = true;
    const std::string prefix = std::to_string(outcome.race) + "," + CsvField(maze.Label()) + ",";
    const std::string crash = outcome.crash ? CsvField(DescribeFault(outcome, *outcome.crash)) : "";
    std::string rows;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      rows += prefix + std::to_string(slot) + "," + RacedFileName(slot, outcome.rotation) + "," +
              CsvField(s.name);
      if (outcome.crash) {
        rows += ",,,,," + crash;  // a crashed race has no results
      } else {
        rows += s.arrived ? ",true," + std::to_string(s.turn) + "," + std::to_string(s.order)
                          : std::string(",false,,");
        rows += "," + std::to_string(s.invalid) + ",";
        if (s.fault) rows += CsvField(DescribeFault(outcome, *s.fault));
      }
      rows += "," + (s.fewestAdvances ? std::to_string(*s.fewestAdvances) : std::string()) + "," +
              (s.start > 0 ? std::to_string(s.start) : std::string()) + "\n";
    }
    out_.Write(rows);
  }
  // A run of no races (a shard past the last) is a valid CSV file all the same.
  void Finish(const TRunFacts&, const std::vector<const TMazeSetStats*>&,
              const TCrashLog&) override {
    if (!started_) out_.Write(CsvHeader);
    started_ = true;
  }

 private:
  TOutputStream& out_;
  bool started_ = false;
};

std::string JsonFault(const TRaceOutcome& outcome, const TFault& f, bool withSlot) {
  std::string text = "{";
  if (withSlot) text += "\"slot\":" + (f.slot ? std::to_string(f.slot) : std::string("null")) + ",";
  return text + "\"entry\":" + (f.slot ? JsonString(EntryName(f.entry)) : std::string("null")) +
         ",\"turn\":" + std::to_string(f.turn) + ",\"reason\":" + JsonString(f.Reason()) +
         ",\"text\":" + JsonString(DescribeFault(outcome, f)) + "}";
}

class TJsonWriter final : public TResultWriter {
 public:
  TJsonWriter(TOutputStream& out, std::string header) : out_(out), header_(std::move(header)) {}
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze, std::string_view given) override {
    // With the first result, so that a run that cannot start leaves standard output empty.
    if (!header_.empty()) out_.Write(header_);
    header_.clear();
    if (!given.empty()) {
      out_.Write(std::string(given) + "\n");
      return;
    }
    std::string line =
        "{\"race\":" + std::to_string(outcome.race) + ",\"maze\":" + JsonString(maze.Label()) +
        ",\"turns\":" + std::to_string(outcome.turns) +
        ",\"rotation\":" + std::to_string(outcome.rotation) +
        ",\"timeUp\":" + (outcome.timeUp ? "true" : "false") +
        ",\"crash\":" + (outcome.crash ? JsonFault(outcome, *outcome.crash, true) : "null");
    line += ",\"slots\":[";
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      if (slot > 1) line += ",";
      line += "{\"slot\":" + std::to_string(slot) +
              ",\"brain\":" + JsonString(RacedFileName(slot, outcome.rotation)) +
              ",\"name\":" + JsonString(s.name);
      if (outcome.crash) {
        line += ",\"arrived\":null,\"turn\":null,\"order\":null,\"invalid\":null,\"fault\":null";
      } else {
        line += std::string(",\"arrived\":") + (s.arrived ? "true" : "false") +
                ",\"turn\":" + (s.arrived ? std::to_string(s.turn) : "null") +
                ",\"order\":" + (s.arrived ? std::to_string(s.order) : "null") +
                ",\"invalid\":" + std::to_string(s.invalid) +
                ",\"fault\":" + (s.fault ? JsonFault(outcome, *s.fault, false) : "null");
      }
      line += ",\"fewest\":" +
              (s.fewestAdvances ? std::to_string(*s.fewestAdvances) : std::string("null")) +
              ",\"start\":" + (s.start > 0 ? std::to_string(s.start) : std::string("null")) +
              ",\"decisions\":" + std::to_string(s.decisions) + "}";
    }
    out_.Write(line + "]}\n");
  }
  // What the race lines leave out because it differs from run to run: the time taken, and each
  // brain's timed sample, which a merge needs for its summary.
  void Finish(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
              const TCrashLog&) override {
    // A run of no races (a shard past the last) still says what run it is of.
    if (!header_.empty()) out_.Write(header_);
    header_.clear();
    std::string line =
        "{\"summary\":{\"races\":" + std::to_string(facts.races) +
        ",\"microseconds\":" + std::to_string(static_cast<std::uint64_t>(facts.seconds * 1e6)) +
        ",\"jobs\":" + std::to_string(facts.jobs) + ",\"timing\":{";
    for (std::size_t i = 0; i < sets.size(); ++i) {
      line += (i ? ",\"" : "\"") + sets[i]->key + "\":[";
      for (std::size_t b = 0; b < SlotCount; ++b) {
        line += std::string(b ? "," : "") + "[" +
                std::to_string(sets[i]->bySlot[b].TimedDecisions()) + "," +
                std::to_string(sets[i]->bySlot[b].TimedNanoseconds()) + "]";
      }
      line += "]";
    }
    out_.Write(line + "}}}\n");
  }

 private:
  TOutputStream& out_;
  std::string header_;
};

class TTextWriter final : public TResultWriter {
 public:
  explicit TTextWriter(TOutputStream& out) : out_(out) {}
  void Race(const TRaceOutcome&, const TMazeSource&, std::string_view) override {}
  void Finish(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
              const TCrashLog& crashes) override {
    out_.Write(TextSummary(facts, sets, crashes));
  }

 private:
  TOutputStream& out_;
};

}  // namespace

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
      const std::string pad(widths[c] - Width(row[c]), ' ');
      if (c > 0) line += "  ";
      line += columns_[c].second ? pad + row[c] : row[c] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

TOutputStream::~TOutputStream() {
  try {
    Flush();
  } catch (const TFileError&) {
    // Flush first where the error matters; a destructor has nobody to tell.
  } catch (const TInterrupted&) {
  }
}

void TOutputStream::Write(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= (1 << 16)) Flush();
}

void TOutputStream::Flush() {
  bool written = false;
  try {
    written = WriteUnlessStopped(fd_, buffer_.data(), buffer_.size());
  } catch (const TInterrupted&) {
    // A reader that stopped reading gets nothing more, so the run's end goes elsewhere.
    failed_ = true;
    buffer_.clear();
    throw;
  }
  const int error = errno;
  buffer_.clear();
  if (!written) {
    failed_ = true;
    CannotWrite(name_, error);
  }
}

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
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      quoted += "\\ufffd";
      ++i;
      continue;
    }
    const unsigned code = CodePoint(text.substr(i, length));
    i += length;
    switch (code) {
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
        if (IsControl(code)) {
          quoted += Escape('u', code);
        } else {
          quoted.append(text.substr(i - length, length));
        }
    }
  }
  return quoted + "\"";
}

std::string TerminalText(std::string_view text, bool keepLineEnds) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      shown += Escape('x', static_cast<unsigned char>(text[i++]));
      continue;
    }
    const unsigned code = CodePoint(text.substr(i, length));
    if (code == '\\') {
      shown += "\\\\";
    } else if (code == '\n' && keepLineEnds) {
      shown += '\n';
    } else if (IsControl(code)) {
      shown += Escape(code < 0x80 ? 'x' : 'u', code);
    } else {
      shown.append(text.substr(i, length));
    }
    i += length;
  }
  return shown;
}

std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, TOutputStream& out,
                                                std::string header) {
  switch (format) {
    case TOutputFormat::Csv:
      return std::make_unique<TCsvWriter>(out);
    case TOutputFormat::Json:
      return std::make_unique<TJsonWriter>(out, std::move(header));
    case TOutputFormat::Text:
      break;
  }
  return std::make_unique<TTextWriter>(out);
}

std::string FilesTitle(std::size_t files, bool rotated) {
  return std::to_string(files) + (files == 1 ? " maze file" : " maze files") +
         (rotated ? ", each raced from all six slots in turn" : "");
}

std::string GeneratedTitle(std::uint64_t count, std::int8_t density, std::uint64_t firstSeed,
                           bool rotated) {
  return std::to_string(count) + " generated " + (count == 1 ? "maze" : "mazes") + " at \"" +
         std::string(DensityLevel(density).label) + "\" (density " + std::to_string(density) +
         "), seed" +
         (count == 1
              ? " " + std::to_string(firstSeed)
              : "s " + std::to_string(firstSeed) + " to " + std::to_string(firstSeed + count - 1)) +
         (rotated ? ", each raced from all six slots in turn" : "");
}

std::string TextSummary(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
                        const TCrashLog& crashes) {
  const bool cut = facts.planned > facts.races;
  std::string text = std::to_string(facts.races) +
                     (cut ? " of " + std::to_string(facts.planned) : std::string()) +
                     ((cut ? facts.planned : facts.races) == 1 ? " race" : " races");
  if (facts.merged > 0) {
    text += " merged from " + std::to_string(facts.merged) +
            (facts.merged == 1 ? " file" : " files") + " (" + Fixed(facts.seconds, 2) +
            " s of racing on " + std::to_string(facts.jobs) + " jobs in all)";
  } else {
    text += " in " + Fixed(facts.seconds, 2) + " s";
    if (facts.seconds > 0)
      text += " (" + Fixed(static_cast<double>(facts.races) / facts.seconds, 1) + " races/s)";
    text += " on " + std::to_string(facts.jobs) + (facts.jobs == 1 ? " job" : " jobs");
  }
  text += ", at most " + std::to_string(facts.maxTurns) + " turns each\n";
  text += "brains from " + TerminalText(facts.brains) + "\n";
  for (const TMazeSetStats* set : sets) {
    text += "\n" + set->title;
    if (set->crashed > 0) {
      text += ", " + std::to_string(set->crashed) + (set->crashed == 1 ? " race" : " races") +
              " crashed";
      if (set->crashedOutsideBrains > 0) {
        text += " (" + std::to_string(set->crashedOutsideBrains) + " outside any brain call)";
      }
    }
    if (set->timeUp > 0) {
      text += ", " + std::to_string(set->timeUp) + (set->timeUp == 1 ? " race" : " races") +
              " stopped by the time limit";
    }
    text += "\n" + SetTable(*set, facts.rotated) + "\nhead to head\n" + HeadToHeadTable(*set);
  }
  text +=
      "\nmean, median, worst: turns to arrive, over the races the brain finished. fewest: the\n"
      "fewest advances from the start block to the exit (no brain can do better), mean over the\n"
      "mazes; x fewest: turns taken per fewest advance. wins: first arrivals. faults: races the\n"
      "brain was retired from. us/decision: mean time a brain takes to answer, timed on a random\n"
      "sample of its decisions. Head to head, over the races both ran: A first, B first: races\n"
      "one arrived before the other; A - B: the mean difference of their turns";
  // A maze's six rotated races share the maze: they are not six independent differences.
  text +=
      facts.rotated
          ? ", the unit being\n"
            "the maze: its races both finished count once, as their mean difference (the six "
            "races\n"
            "of a maze are not independent), with its 95% confidence interval over the mazes\n"
            "(paired).\n"
          : " over the races\n"
            "both finished, the unit being the race, with its 95% confidence interval (paired).\n";
  if (crashes.Count() > 0) {
    text += "\n" + std::to_string(crashes.Count()) +
            (crashes.Count() == 1 ? " fault:\n" : " faults:\n");
    for (const std::string& line : crashes.Lines()) text += "  " + TerminalText(line) + "\n";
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
  const double part = static_cast<double>(done) / static_cast<double>(total_);
  const int filled = static_cast<int>(part * Width);
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(Width - filled), '.') + "] " +
                     std::to_string(done) + "/" + std::to_string(total_) + " races, " +
                     Fixed(seconds, 0) + " s";
  if (done > 0) line += ", " + Fixed(seconds * (1 - part) / part, 0) + " s left";
  line += "\x1b[K";
  if (::write(STDERR_FILENO, line.data(), line.size()) > 0) drawn_ = true;
}

void TProgressBar::Wipe() {
  if (!drawn_) return;
  drawn_ = false;
  static constexpr char Clear[] = "\r\x1b[K";
  if (::write(STDERR_FILENO, Clear, sizeof Clear - 1) < 0) {
    // Nothing to be done about a terminal that went away.
  }
}

}  // namespace skitterun
