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
#include "race_job.h"
#include "statistics.h"

namespace skitterun {

// A buffered file descriptor that reports a failed write as TFileError naming the file.
class TOutputStream {
 public:
  TOutputStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  // Creates or empties `path`. Raises TFileError.
  static std::unique_ptr<TOutputStream> Create(const std::string& path);
  ~TOutputStream();
  TOutputStream(const TOutputStream&) = delete;
  TOutputStream& operator=(const TOutputStream&) = delete;

  void Write(std::string_view text);
  void Flush();

 private:
  int fd_;
  std::string name_;
  bool owned_ = false;
  std::string buffer_;
};

// A CSV field, quoted when it holds a comma, a quote, a line end or leading or trailing space.
std::string CsvField(std::string_view text);
// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view text);

// Columns padded to their widest cell (in characters of UTF-8); text to the left, numbers to the
// right (a column's flag).
class TTextTable {
 public:
  explicit TTextTable(std::vector<std::pair<std::string, bool>> columns)
      : columns_(std::move(columns)) {
    std::vector<std::string> head;
    for (const auto& column : columns_) head.push_back(column.first);
    rows_.push_back(std::move(head));
  }
  void Row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, bool>> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// Everything the text summary shows besides the sets.
struct TRunFacts {
  std::uint64_t races = 0;
  double seconds = 0;
  int jobs = 1;
  std::string brains;  // where the slot files came from
  std::int32_t maxTurns = 0;
  std::optional<std::uint64_t> firstSeed;  // when mazes were generated
  std::int8_t density = 0;
};

// Takes each race's outcome in race order, and the sets once the run is over.
class TResultWriter {
 public:
  virtual ~TResultWriter() = default;
  virtual void Race(const TRaceOutcome& outcome, const TMazeSource& maze) = 0;
  // Only the text format has anything left to say.
  virtual void Finish(const TRunFacts&, const std::vector<const TMazeSetStats*>&,
                      const TCrashLog&) {}
};

std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, TOutputStream& out);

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
