#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options.h"
#include "race_outcome.h"
#include "statistics.h"

namespace skitterun {

// A buffered file descriptor that reports a failed write as TFileError naming the file. After a
// stop signal it waits for its reader only a moment, then fails with TInterrupted.
class TOutputStream {
 public:
  // Writes to `fd`, which stays open and the caller's.
  TOutputStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~TOutputStream();
  TOutputStream(const TOutputStream&) = delete;
  TOutputStream& operator=(const TOutputStream&) = delete;

  void Write(std::string_view text);
  void Flush();
  // A write has failed: what it held is lost.
  bool Failed() const { return failed_; }

 private:
  int fd_;
  std::string name_;
  bool failed_ = false;
  std::string buffer_;
};

// Text from brains, files and folders made safe for a terminal: C0 controls, DEL, C1 controls and
// bytes that are not UTF-8 become "\x1b"-style escapes ("\u009b" for C1, which is a character), a
// backslash becomes "\\" so that no escape is ambiguous. Line ends are escaped too unless kept.
std::string TerminalText(std::string_view text, bool keepLineEnds = false);

// A CSV field, quoted when it holds a comma, a quote, a line end or leading or trailing space.
std::string CsvField(std::string_view text);
// A JSON string literal. Controls (DEL and C1 too) are escaped; a byte that is not UTF-8 becomes
// U+FFFD, so the literal is valid UTF-8 whatever a file name holds.
std::string JsonString(std::string_view text);

inline constexpr std::string_view CsvHeader =
    "race,maze,slot,brain,name,arrived,turn,order,invalid,crash,fewest,start\n";
inline constexpr std::string_view TraceHeader = "race,turn,slot,question,answer,x,y,heading\n";

// One decision as a row of the trace. The answer is the character when it is printable ASCII and
// no digit (quoted as CSV quotes any field), else "\x07"-style, so that "7" and 7 differ.
void AppendTraceRow(std::string& out, std::uint64_t race, std::int32_t turn, int slot,
                    bool facingWall, std::uint8_t answer, std::int32_t x, std::int32_t y,
                    TDirection heading);

// A fault of `outcome`'s race in the window's words, naming the library that raced in its slot.
std::string DescribeFault(const TRaceOutcome& outcome, const TFault& fault);

// Columns padded to their widest cell (in characters of UTF-8); text to the left, numbers to the
// right (a column's flag). Cells are shown as TerminalText.
class TTextTable {
 public:
  explicit TTextTable(std::vector<std::pair<std::string, bool>> columns)
      : columns_(std::move(columns)) {
    std::vector<std::string> head;
    for (const auto& column : columns_) head.push_back(column.first);
    rows_.push_back(std::move(head));
  }
  void Row(std::vector<std::string> cells) {
    for (std::string& cell : cells) cell = TerminalText(cell);
    rows_.push_back(std::move(cells));
  }
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, bool>> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// Everything the text summary shows besides the sets.
struct TRunFacts {
  std::uint64_t races = 0;    // finished
  std::uint64_t planned = 0;  // more than `races`: the run stopped early
  double seconds = 0;
  int jobs = 1;
  std::string brains;  // where the slot files came from
  std::int32_t maxTurns = 0;
  std::optional<std::uint64_t> firstSeed;  // when mazes were generated
  bool rotated = false;                    // figures by brain, not by slot
  std::size_t merged = 0;                  // result files merged; 0: raced
};

// Each pair of brains of the set: who arrived first, and the difference of their turns.
std::string HeadToHeadTable(const TMazeSetStats& set);

// Takes each race's outcome in race order, and the sets once the run is over.
class TResultWriter {
 public:
  virtual ~TResultWriter() = default;
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze) { Race(outcome, maze, {}); }
  // `line`: the race's JSON line as a run wrote it, for a merge to pass on unchanged.
  virtual void Race(const TRaceOutcome& outcome, const TMazeSource& maze,
                    std::string_view line) = 0;
  // The text format's summary, JSON's summary line; CSV has nothing left to say.
  virtual void Finish(const TRunFacts&, const std::vector<const TMazeSetStats*>&,
                      const TCrashLog&) {}
};

// `header`: the JSON format's first line (TRunHeader::Line), written with the first race.
std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, TOutputStream& out,
                                                std::string header = {});

// The titles of the two sets.
std::string FilesTitle(std::size_t files, bool rotated);
std::string GeneratedTitle(std::uint64_t count, std::int8_t density, std::uint64_t firstSeed,
                           bool rotated);

// The summary a text run ends with.
std::string TextSummary(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
                        const TCrashLog& crashes);

// A bar on a terminal's standard error while a long run goes; drawn only after half a second and
// at most ten times a second, wiped before anything else is written there.
class TProgressBar {
 public:
  TProgressBar(std::uint64_t total, bool shown);
  ~TProgressBar() { Wipe(); }
  void Show(std::uint64_t done);
  void Wipe();

 private:
  using TClock = std::chrono::steady_clock;
  std::uint64_t total_;
  bool shown_;
  bool drawn_ = false;
  TClock::time_point start_ = TClock::now();
  TClock::time_point last_{};
};

}  // namespace skitterun
