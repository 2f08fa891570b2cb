/*
 * Turns a finished race into text, reads such text back with line-by-line checks, and races it
 * again to prove that the answers fit the maze. TRaceRecorder fills a TRaceRecord while a race
 * runs, and FormatRaceRecord and ParseLines must agree on the order of the lines, since the parser
 * expects each header line at its place. Parsing alone checks only the form; ReadRaceRecord then
 * lets TRecordedRace replay the race, feeding the recorded answers and faults to a real TRace. A
 * problem in a record's content ends as a TRecordError that names the source and the line.
 */
#include "race_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "base/errors.h"
#include "base/line_reader.h"
#include "base/posix.h"
#include "base/replaced_file.h"
#include "maze/maze_generator.h"
#include "maze/util.h"

namespace skitterun {

namespace {

constexpr std::string_view Magic = "skitterun race record ";
constexpr int GridLine = 19;  // "grid"; the rows follow
constexpr int AnswersLine = GridLine + MazeSize + 1;
static_assert(RecordFirstTurnLine == AnswersLine + 1);

const char* const HexDigits = "0123456789ABCDEF";

void AppendHex(std::string& out, std::uint8_t byte) {
  out += '%';
  out += HexDigits[byte >> 4];
  out += HexDigits[byte & 15];
}

// Bytes that would break the line or be mistaken for an escape.
std::string Escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Goes through an unsigned byte because char may be signed: the bytes of a UTF-8 letter would
    // then be negative, fall below 0x20 and be escaped.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      AppendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Leaves out '-' and '%', which have a meaning of their own in an answer line. A brain that
// answers the byte '-' is therefore written as %2D and cannot be taken for a slot that was not
// asked.
bool IsPlainAnswer(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9');
}

// The maze row y as the record writes it.
std::string GridRow(const TWallGrid& grid, int y) {
  // The grid counts blocks from 1 and the string from 0, hence the x - 1.
  std::string row(MazeSize, ' ');
  for (int x = 1; x <= MazeSize; ++x) {
    if (grid(x, y)) row[static_cast<std::size_t>(x - 1)] = 'W';
  }
  return row;
}

// The longest line a record holds but for its canvas lines; a longer one is no record's.
constexpr std::size_t MaxLine = 64 * 1024;
// A canvas line holds all one brain drew in a turn.
constexpr std::size_t MaxCanvasLine = 64 * 1024 * 1024;
// "AARL-A" and its end: the shortest answer line.
constexpr std::uint64_t MinAnswerLine = SlotCount + 1;

// Reads the record a line at a time and says where it is, for the errors.
class TLines {
 public:
  // `size`: the bytes of the whole record, as far as its file's size tells.
  TLines(TLineReader& text, std::uint64_t size, const std::string& source)
      : text_(text), size_(size), source_(source) {}

  int Number() const { return number_; }

  [[noreturn]] void Fail(const std::string& what) const { FailAt(number_, what); }
  [[noreturn]] void FailAt(int line, const std::string& what) const {
    throw TRecordError("Cannot read race record \"" + source_ + "\": line " + std::to_string(line) +
                       ": " + what);
  }

  // The next line without its end; the end of the text before it is a truncated record.
  std::string_view Next(std::string_view expected, std::size_t cap = MaxLine) {
    // Counts before reading, so that a failure below names the line that was wanted and not the
    // last good one.
    ++number_;
    std::string_view line;
    switch (text_.Next(line, cap)) {
      case TLineReader::TLine::Line:
        break;
      case TLineReader::TLine::End:
        Fail("the record ends here, where " + std::string(expected) +
             " should be: it is cut short");
      case TLineReader::TLine::Cut:
        Fail("the record ends inside its line, where " + std::string(expected) +
             " should be: it is cut short");
      case TLineReader::TLine::Long:
        Fail("the line is longer than " + std::to_string(cap) + " bytes, where " +
             std::string(expected) + " should be: this is no race record");
    }
    // Drops one CR at most. A CR that belongs to a value never stands here bare, as Escaped writes
    // it as %0D.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  bool AtEnd() { return text_.AtEnd(); }
  // The bytes after the lines taken.
  std::uint64_t Remaining() const { return text_.Taken() < size_ ? size_ - text_.Taken() : 0; }

  // The value of a "key value" line.
  std::string_view Value(std::string_view key) {
    const std::string_view line = Next("\"" + std::string(key) + " ...\"");
    // The length is tested first, so that line[key.size()] exists. "name 1 " with nothing after
    // the space is an empty value and passes; "name 1" without the space does not.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
      Fail("expected \"" + std::string(key) + " ...\", found \"" + Shown(line) + "\"");
    }
    return line.substr(key.size() + 1);
  }

  // from_chars skips no blanks and takes no '+', and the test of `end` refuses trailing text such
  // as "12x". A number too large for T comes back as an error and not as a wrapped value, so the
  // range test sees only true values.
  template <typename T>
  T Number(std::string_view key, T low, T high) {
    const std::string_view text = Value(key);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
      Fail("\"" + std::string(key) + "\" wants a number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not \"" + Shown(text) + "\"");
    }
    return value;
  }

  std::string Unescaped(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        out += text[i];
        continue;
      }
      // i + 1 is at most text.size(), so substr cannot throw; a '%' near the end yields fewer than
      // two characters, which Hex refuses.
      const std::optional<std::uint8_t> byte = Hex(text.substr(i + 1, 2));
      if (!byte) Fail("a '%' that is not followed by two hexadecimal digits");
      out += static_cast<char>(*byte);
      // Skips the two digits, and the loop's own step skips the '%': "%25" becomes the single byte
      // '%'.
      i += 2;
    }
    return out;
  }

  // Takes both cases, as answers and names are written with capital digits and canvas operations
  // with small ones. Both characters must be digits: "1G" stops after the first and is refused by
  // the test of `end`.
  static std::optional<std::uint8_t> Hex(std::string_view digits) {
    if (digits.size() != 2) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + 2, value, 16);
    if (error != std::errc() || end != digits.data() + 2) return std::nullopt;
    return static_cast<std::uint8_t>(value);
  }

  // A line as an error quotes it: short, and without bytes that would garble the message.
  static std::string Shown(std::string_view line) {
    std::string out;
    for (const char c : line.substr(0, 40)) {
      const auto byte = static_cast<std::uint8_t>(c);
      out += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    if (line.size() > 40) out += "...";
    return out;
  }

 private:
  TLineReader& text_;
  std::uint64_t size_;
  // Held by reference, so the string given to the constructor must outlive the reader.
  const std::string& source_;
  int number_ = 0;
};

// "SLOT TURN ENTRY reason", after "fault ".
TRecordedFault ParseFault(const TLines& lines, std::string_view text, std::int32_t turns,
                          const std::vector<TRecordedFault>& earlier) {
  const auto fail = [&](const std::string& what) {
    lines.Fail("a fault line wants a slot, a turn, an entry point and how the brain failed" +
               (what.empty() ? std::string() : ": " + what));
  };
  std::array<std::string_view, 3> fields;
  // Cuts off three fields at single spaces and leaves the rest, spaces included, as the reason. "3
  // 30 YouAreFacingAWall crashed: Segmentation fault" gives slot 3, turn 30, the entry point, and
  // "crashed: Segmentation fault".
  for (std::string_view& field : fields) {
    const std::size_t gap = text.find(' ');
    if (gap == std::string_view::npos) fail("");
    field = text.substr(0, gap);
    text.remove_prefix(gap + 1);
  }
  TRecordedFault fault;
  const auto number = [&](std::string_view digits, auto& value, auto low, auto high) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && value >= low &&
           value <= high;
  };
  if (!number(fields[0], fault.slot, 1, SlotCount)) fail("slot 1 to 6");
  if (!number(fields[1], fault.turn, 0, turns))
    fail("a turn from 0 to " + std::to_string(turns) + ", not \"" + TLines::Shown(fields[1]) +
         "\"");
  fault.entry = EntryNamed(fields[2]);
  if (fault.entry == TBrainEntry::None)
    fail("no entry point is called \"" + TLines::Shown(fields[2]) + "\"");
  // Compares two truths, so it refuses both Reset at a later turn and another entry point at turn
  // 0. TRecordedRace::Name relies on this: it raises a Reset fault during the placement without
  // looking at its turn.
  if ((fault.entry == TBrainEntry::Reset) != (fault.turn == 0))
    fail("Reset fails at turn 0, and only Reset");
  fault.reason = lines.Unescaped(text);
  if (fault.reason.empty()) fail("");
  // Equal turns pass, since several brains can fail in Reset at turn 0. One fault per slot is what
  // lets FaultOf stop at its first match.
  for (const TRecordedFault& before : earlier) {
    if (before.slot == fault.slot)
      lines.Fail("slot " + std::to_string(fault.slot) + " fails twice, but a fault ends its race");
    if (before.turn > fault.turn) lines.Fail("the fault lines are not in turn order");
  }
  return fault;
}

}  // namespace

std::string RaceRecordFileName(std::uint64_t race) {
  return "race-" + std::to_string(race) + std::string(RaceRecordExtension);
}

// Always writes the current version's number, also for a record that was parsed from an older one.
// Anything added to the header would move the answer lines away from RecordFirstTurnLine.
std::string FormatRaceRecord(const TRaceRecord& record) {
  std::string out;
  // A guess at the size that spares regrowth: 4096 bytes for the header, and per turn one
  // character for each slot and the line end. Escaped answers, faults and canvas lines may exceed
  // it, and the string then grows.
  out.reserve(4096 + record.turns.size() * (SlotCount + 1));
  out += Magic;
  out += std::to_string(RaceRecordVersion) + "\n";
  out += "race " + std::to_string(record.race) + "\n";
  out += "maze " + Escaped(record.maze) + "\n";
  out += "density " + std::to_string(record.density) + "\n";
  out += "max-turns " + std::to_string(record.maxTurns) + "\n";
  out += "turns " + std::to_string(record.turns.size()) + "\n";
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    out += "file " + std::to_string(slot) + " " + Escaped(record.files[i]) + "\n";
    out += "name " + std::to_string(slot) + " " + Escaped(record.names[i]) + "\n";
  }
  out += "grid\n";
  for (int y = 1; y <= MazeSize; ++y) out += GridRow(record.grid, y) + "\n";
  out += "answers\n";
  for (const TRecordedTurn& turn : record.turns) {
    for (const std::int16_t answer : turn) {
      // Must come before the range test, because NotAsked is -1 and would be refused there as no
      // byte.
      if (answer == NotAsked) {
        out += '-';
      } else if (answer < 0 || answer > 255) {
        throw TRangeError("Range check error: answer " + std::to_string(answer) + " is not a byte");
      } else if (IsPlainAnswer(static_cast<std::uint8_t>(answer))) {
        out += static_cast<char>(answer);
      } else {
        AppendHex(out, static_cast<std::uint8_t>(answer));
      }
    }
    out += '\n';
  }
  for (const TRecordedFault& fault : record.faults) {
    out += "fault " + std::to_string(fault.slot) + " " + std::to_string(fault.turn) + " " +
           std::string(EntryName(fault.entry)) + " " + Escaped(fault.reason) + "\n";
  }
  // An empty canvas leaves out the heading too, so "end" follows the answers or faults directly.
  if (!record.canvas.empty()) {
    out += "canvas\n";
    constexpr char Digits[] = "0123456789abcdef";
    for (const TRecordedCanvas& drawn : record.canvas) {
      // Turn first and slot second, the other way round from a fault line; ParseLines reads them
      // in the same order.
      out += std::to_string(drawn.turn) + " " + std::to_string(drawn.slot) + " ";
      for (const char c : EncodeCanvasOps(drawn.ops)) {
        const auto byte = static_cast<std::uint8_t>(c);
        out += Digits[byte >> 4];
        out += Digits[byte & 15];
      }
      out += '\n';
    }
  }
  out += "end\n";
  return out;
}

// A picture is the sum of what was drawn so far, so the slot's operations are applied from turn 0
// on. With entries at turns 0, 5, 12 and 13, asking for turn 12 applies the first three. Stopping
// at the first later turn needs `canvas` in turn order, which ParseLines checks.
TCanvasPicture CanvasAt(const std::vector<TRecordedCanvas>& canvas, int slot, std::int32_t turn) {
  TCanvasPicture picture;
  for (const TRecordedCanvas& drawn : canvas) {
    if (drawn.turn > turn) break;
    if (drawn.slot == slot) picture.Apply(drawn.ops);
  }
  return picture;
}

// The text is complete in memory before Write is called, so an answer that is no byte raises
// TRangeError before there is anything to write.
void WriteRaceRecord(const TRaceRecord& record, const std::string& path) {
  TReplacedFile(path, "race record \"" + path + "\"", TReplacedFile::Refuse)
      .Write(FormatRaceRecord(record));
}

namespace {

// Shared by the readers of a string and of a file. `size` serves only to judge the announced
// number of turns; where the text really ends is found by reading.
TRaceRecord ParseLines(TLineReader& text, std::uint64_t size, const std::string& source) {
  TLines lines(text, size, source);
  TRaceRecord record;

  const std::string_view first =
      lines.Next("\"skitterun race record " + std::to_string(RaceRecordVersion) + "\"");
  // Once this has passed, the line is at least as long as Magic, so the substr after it cannot
  // throw.
  if (first.substr(0, Magic.size()) != Magic) lines.Fail("this is not a Skitterun race record");
  const std::string_view version = first.substr(Magic.size());
  // Every version up to this program's is read: a record keeps the version it was written in.
  int written = 0;
  const auto [at, failed] =
      std::from_chars(version.data(), version.data() + version.size(), written);
  // Refusing a leading '0' leaves one spelling for each version: "2" is read, "02" is not.
  if (failed != std::errc{} || at != version.data() + version.size() || version.starts_with('0') ||
      written < 1 || written > RaceRecordVersion) {
    lines.Fail("the record is in version " + TLines::Shown(version) +
               " of the format; this program reads versions 1 to " +
               std::to_string(RaceRecordVersion));
  }
  // Version 2 added the fault lines; everything else reads alike.
  const bool faults = written >= 2;
  record.race = lines.Number<std::uint64_t>("race", 1, std::numeric_limits<std::uint64_t>::max());
  record.maze = lines.Unescaped(lines.Value("maze"));
  record.density =
      static_cast<std::int8_t>(lines.Number<int>("density", MinDensityIndex, MaxDensityIndex));
  record.maxTurns =
      lines.Number<std::int32_t>("max-turns", 1, std::numeric_limits<std::int32_t>::max());
  // Bounded by max-turns, which therefore has to be read before it.
  const auto turns = lines.Number<std::int32_t>("turns", 0, record.maxTurns);
  // Refuses an impossible header before any turn is read. The shortest answer line takes 7 bytes,
  // so 7000 bytes left allow at most 1000 turns. The bytes left still include the names and the
  // grid, so the bound is generous and never refuses a complete record.
  if (static_cast<std::uint64_t>(turns) > lines.Remaining() / MinAnswerLine) {
    lines.Fail("the header announces " + std::to_string(turns) + " turns, but the " +
               std::to_string(lines.Remaining()) + " bytes after it hold at most " +
               std::to_string(lines.Remaining() / MinAnswerLine));
  }
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    const std::string number = std::to_string(slot);
    record.files[i] = lines.Unescaped(lines.Value("file " + number));
    record.names[i] = lines.Unescaped(lines.Value("name " + number));
  }
  if (lines.Next("\"grid\"") != "grid") lines.Fail("expected \"grid\"");
  for (int y = 1; y <= MazeSize; ++y) {
    const std::string_view row = lines.Next("maze row " + std::to_string(y));
    if (row.size() != MazeSize) {
      lines.Fail("maze row " + std::to_string(y) + " has " + std::to_string(row.size()) +
                 " blocks instead of " + std::to_string(MazeSize));
    }
    for (int x = 1; x <= MazeSize; ++x) {
      const char c = row[static_cast<std::size_t>(x - 1)];
      if (c != 'W' && c != ' ') {
        lines.Fail("maze row " + std::to_string(y) + " has '" + TLines::Shown({&c, 1}) +
                   "' at block " + std::to_string(x) + ", where only 'W' and ' ' belong");
      }
      record.grid.Set(x, y, c == 'W');
    }
    // Runs as soon as the row is in the grid, so the error names the very line where the border
    // goes wrong.
    if (const auto fault = BorderFault(record.grid, y)) {
      lines.Fail("maze row " + std::to_string(y) + ": " + *fault);
    }
  }
  if (lines.Next("\"answers\"") != "answers") lines.Fail("expected \"answers\"");
  for (std::int32_t t = 1; t <= turns; ++t) {
    const std::string_view line = lines.Next("the answers of turn " + std::to_string(t));
    TRecordedTurn turn{};
    std::size_t slot = 0;
    // i counts characters and slot counts answers, and they part at an escape. "AARL-%00" has
    // eight characters but six answers: the '%' at i = 5 is slot index 5, and i moves past its
    // digits.
    for (std::size_t i = 0; i < line.size(); ++i, ++slot) {
      // Comes before any store into the turn, as turn[SlotCount] would lie outside the array.
      if (slot == SlotCount) lines.Fail("turn " + std::to_string(t) + " has more than six answers");
      const auto byte = static_cast<std::uint8_t>(line[i]);
      if (byte == '-') {
        turn[slot] = NotAsked;
      } else if (IsPlainAnswer(byte)) {
        turn[slot] = byte;
      } else if (byte == '%') {
        // Any byte may be given this way, also a letter that the writer would leave plain: %41
        // reads as 'A'.
        const std::optional<std::uint8_t> coded = TLines::Hex(line.substr(i + 1, 2));
        if (!coded) lines.Fail("a '%' that is not followed by two hexadecimal digits");
        turn[slot] = *coded;
        i += 2;
      } else {
        lines.Fail("turn " + std::to_string(t) + " has '" + TLines::Shown(line.substr(i, 1)) +
                   "', which is no answer: write it as %XX");
      }
    }
    if (slot != SlotCount) {
      lines.Fail("turn " + std::to_string(t) + " has " + std::to_string(slot) +
                 " answers instead of six");
    }
    record.turns.push_back(turn);
  }
  // From here on `last` holds the line still to be judged. Fault lines, then the canvas, move it
  // forward, and whatever is left must be "end".
  std::string_view last = lines.Next("\"end\"");
  // In a version 1 record the loop is not entered, so a fault line there is refused below as
  // something other than "end".
  while (faults && last.starts_with("fault ")) {
    record.faults.push_back(ParseFault(lines, last.substr(6), turns, record.faults));
    last = lines.Next("\"end\"");
  }
  if (last == "canvas") {
    for (;;) {
      // The larger cap holds only inside the canvas section. Two digits stand for one byte, so a
      // line carries less than 32 MiB of encoded operations.
      last = lines.Next("\"end\"", MaxCanvasLine);
      if (last == "end") break;
      const std::size_t gap = last.find(' ');
      // If the first space is missing, npos is passed on, so the one test below covers both
      // spaces.
      const std::size_t second = gap == std::string_view::npos ? gap : last.find(' ', gap + 1);
      TRecordedCanvas drawn;
      const auto number = [&](std::string_view digits, auto& value, auto low, auto high) {
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value < low ||
            value > high)
          lines.Fail("a canvas line wants a turn, a slot and the operations");
      };
      if (second == std::string_view::npos)
        lines.Fail("a canvas line wants a turn, a slot and the operations");
      number(last.substr(0, gap), drawn.turn, 0, turns);
      number(last.substr(gap + 1, second - gap - 1), drawn.slot, 1, SlotCount);
      // CanvasAt stops at the first later turn and would miss operations if the lines were out of
      // order.
      if (!record.canvas.empty() && record.canvas.back().turn > drawn.turn)
        lines.Fail("the canvas lines are not in turn order");
      const std::string_view hex = last.substr(second + 1);
      // An odd count means half a byte is missing; past this test each substr below yields exactly
      // two digits.
      if (hex.size() % 2 != 0) lines.Fail("the canvas operations are cut short");
      std::string bytes;
      for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::optional<std::uint8_t> byte = TLines::Hex(hex.substr(i, 2));
        if (!byte) lines.Fail("the canvas operations are not hexadecimal");
        bytes += static_cast<char>(*byte);
      }
      // Turns the decoder's complaint into a TRecordError, which adds the source and the line.
      try {
        drawn.ops = DecodeCanvasOps(bytes);
      } catch (const std::invalid_argument& e) {
        lines.Fail(std::string("the canvas operations are damaged: ") + e.what());
      }
      record.canvas.push_back(std::move(drawn));
    }
  }
  // Also catches a record with more answer lines than announced: the first extra one arrives here
  // as `last`.
  if (last != "end") {
    lines.Fail("expected \"end\" after the " + std::to_string(turns) +
               " turns the header announces, found \"" + TLines::Shown(last) + "\"");
  }
  // The surplus line has not been taken yet, so its number is one past the current one.
  if (!lines.AtEnd()) lines.FailAt(lines.Number() + 1, "there is more after \"end\"");
  return record;
}

}  // namespace

TRaceRecord ParseRaceRecord(std::string_view text, const std::string& source) {
  TLineReader lines(text);
  return ParseLines(lines, text.size(), source);
}

TRaceRecord LoadRaceRecord(const std::string& path) {
  const TRegularFile file = OpenRegularFile(path);
  const std::string what = "Cannot read race record \"" + path + "\"";
  if (!file.kind.empty()) {
    throw TFileError(what + ": it is not a regular file but " + std::string(file.kind));
  }
  if (!file.fd.valid()) throw TFileError(SystemError(what, file.error));
  struct stat status {};
  // Asks the open descriptor and not the path, so the size is that of the file being read even if
  // the path is replaced meanwhile.
  if (::fstat(file.fd.get(), &status) != 0) throw TFileError(SystemError(what));
  // Borrows the descriptor and `what`, which both live until this function returns. A failed read
  // throws TFileError from within the parsing, so callers can tell it from a malformed record.
  TLineReader lines([fd = file.fd.get(), &what](char* into, std::size_t most) {
    const long got = ReadAll(fd, into, most);
    if (got < 0) throw TFileError(SystemError(what));
    return static_cast<std::size_t>(got);
  });
  return ParseLines(lines, static_cast<std::uint64_t>(status.st_size), path);
}

TRaceRecord ReadRaceRecord(const std::string& path) {
  TRaceRecord record = LoadRaceRecord(path);
  // Races without painting, just for the checks in Run, which throws if an answer or a fault does
  // not fit. The replay refers to `record` and is gone before it is returned.
  TRecordedRace(record, NullAntPainter()).Run(path);
  return record;
}

void TRaceRecorder::OnPlacement(int slot, const std::string& name) {
  // at() throws for a slot outside the six; slot 0 wraps round to a huge index and is caught as
  // well.
  record_.names.at(static_cast<std::size_t>(slot - 1)) = name;
}

// Opens the turn with no slot asked, and OnDecision then fills in those that answer. Slots that
// are never asked so keep NotAsked without any call for them.
void TRaceRecorder::OnTurn() {
  TRecordedTurn turn;
  turn.fill(NotAsked);
  record_.turns.push_back(turn);
}

void TRaceRecorder::OnFault(int slot, TBrainEntry entry, const std::string& reason) {
  // The number of turns opened so far is the current turn: 0 during the placement, and t once
  // OnTurn has added turn t.
  record_.faults.push_back({slot, static_cast<std::int32_t>(record_.turns.size()), entry, reason});
}

void TRaceRecorder::OnDecision(int slot, bool, std::uint8_t answer, const TAnt&) {
  if (record_.turns.empty()) throw TRangeError("Range check error: a decision outside a turn");
  record_.turns.back().at(static_cast<std::size_t>(slot - 1)) = answer;
}

const TRecordedFault* TRecordedRace::FaultOf(int slot) const {
  for (const TRecordedFault& fault : record_.faults) {
    if (fault.slot == slot) return &fault;
  }
  return nullptr;
}

// Marks the fault as met before raising it, since the raise leaves this method. Run afterwards
// checks failed_ to find recorded faults that never came.
std::string TRecordedRace::Name(int slot) {
  const TRecordedFault* fault = FaultOf(slot);
  if (fault && fault->entry == TBrainEntry::Reset) {
    failed_[static_cast<std::size_t>(slot - 1)] = true;
    RaiseRecordedFault(fault->reason);
  }
  return record_.names[static_cast<std::size_t>(slot - 1)];
}

// An answer is returned and marked as asked. '-' means either that this slot's fault is due now,
// which is raised if the entry point matches, or that the turn stops here, which TTurnEnded tells
// Run. Version 1 records have no fault lines, so with them '-' always takes the second way.
std::uint8_t TRecordedRace::Answer(int slot, TBrainEntry entry) {
  const auto i = static_cast<std::size_t>(slot - 1);
  const std::int16_t answer = given_.at(i);
  if (answer == NotAsked) {
    const TRecordedFault* fault = FaultOf(slot);
    if (!fault || fault->turn != turn_) throw TTurnEnded{};
    if (fault->entry != entry) {
      throw TRecordError("slot " + std::to_string(slot) + " fails in " +
                         std::string(EntryName(fault->entry)) + ", but it was asked " +
                         std::string(EntryName(entry)));
    }
    failed_[i] = true;
    RaiseRecordedFault(fault->reason);
  }
  asked_[i] = true;
  return static_cast<std::uint8_t>(answer);
}

// race_ is given maze_, brains_ and window_, so it must stay declared after them: members are
// built in the order of their declaration, not of this list. `record` is kept by reference and
// must outlive the replay.
TRecordedRace::TRecordedRace(const TRaceRecord& record, TAntPainter& painter)
    : record_(record),
      turns_(&record.turns),
      brains_(*this),
      race_(maze_, painter, brains_.Pointers(), window_) {
  maze_.Replace(record.grid);
}

TRecordedRace::TRecordedRace(const TRaceRecord& record, TAntPainter& painter, TRecordedTurns& turns)
    : TRecordedRace(record, painter) {
  // Both pointers name the caller's deque: Turn reads through one, and Run removes raced turns
  // through the other. The caller finds those turns gone afterwards.
  turns_ = consumed_ = &turns;
}

const TRecordedTurn& TRecordedRace::Turn(std::int32_t turn) const {
  // Turns count from 1, and those already let go of no longer take up a place. With four turns
  // dropped, turn 5 is at 5 - 1 - 4 = 0.
  return turns_->at(static_cast<std::size_t>(turn - 1 - dropped_));
}

void TRecordedRace::Run(const std::string& source, std::int32_t last) {
  const auto misfit = [&](std::int32_t turn, const std::string& what) {
    throw TRecordError("Cannot read race record \"" + source + "\": line " +
                       std::to_string(RecordFirstTurnLine + turn - 1) + ": turn " +
                       std::to_string(turn) + ": " + what);
  };
  // Looks from the record's side: a fault written for this turn must have been raised by now, or
  // the race never got to it.
  const auto unmet = [&](std::int32_t turn) {
    for (const TRecordedFault& fault : record_.faults) {
      if (fault.turn == turn && !failed_[static_cast<std::size_t>(fault.slot - 1)])
        misfit(turn, "slot " + std::to_string(fault.slot) +
                         " fails here, but its line has an answer or the race did not ask it");
    }
  };
  failed_.fill(false);
  race_.StartOver(false);
  // Ends only when PlacementIndex reaches the slot count, so it has to move on for a slot whose
  // Reset fault is swallowed here too.
  while (race_.PlacementIndex < SlotCount) {
    try {
      race_.RandomizeTimerTimer();
    } catch (const TBrainError&) {
      // its recorded fault in Reset: the slot is not placed
    }
  }
  unmet(0);
  // Taken once, before the loop, because consumed_ shrinks the deque as turn_ rises. Comparing
  // with the live size would end a ten-turn race after five turns.
  const auto turns = std::min(static_cast<std::int32_t>(turns_->size()), last);
  for (turn_ = 1; turn_ <= turns; ++turn_) {
    if (race_.Done() == SlotCount) misfit(turn_, "the race was over after the turn before");
    asked_.fill(false);
    given_ = Turn(turn_);
    // The general handler has to stay last, so that the expected ends of a turn are not reported
    // as misfits. It also catches the TRecordError that Answer throws for a wrong entry point and
    // adds the source and the line.
    try {
      race_.DoTurn();
    } catch (const TTurnEnded&) {
      // Only a brain's fault ends a turn early; the slots after it were not asked.
    } catch (const TBrainError&) {
      // the recorded fault: the turn ended there, and the slot is retired
    } catch (const std::exception& e) {
      misfit(turn_, e.what());
    }
    unmet(turn_);
    // The counterpart to the test in Answer: every answer in the line must have been used. One
    // left over means that the record and the race disagree on who was still running.
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const auto i = static_cast<std::size_t>(slot - 1);
      if (given_[i] != NotAsked && !asked_[i]) {
        misfit(turn_, "slot " + std::to_string(slot) + " answers, but " +
                          (race_.Racers[i].Finished ? "it is home"
                           : race_.Retired[i]       ? "its brain failed before"
                                                    : "the turn ended before it was asked"));
      }
    }
    if (consumed_) {
      // Only after all checks of the turn. dropped_ must rise with each removal, or Turn would
      // return the wrong line.
      consumed_->pop_front();
      ++dropped_;
    }
  }
}

}  // namespace skitterun
