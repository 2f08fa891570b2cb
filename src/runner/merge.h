#pragma once

// What a JSON result file says of its run, and the merge of several such files into the output one
// run would have written.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/line_reader.h"
#include "json.h"
#include "options.h"
#include "output.h"
#include "race_outcome.h"

namespace skitterun {

// The first line of a JSON result file: what makes the run the run it is, so that shards (or runs
// of the same command) can be told apart from runs of another lineup, maze set or options.
struct TRunHeader {
  std::string version;
  std::uint64_t races = 0;                                       // of the whole run, every shard's
  std::optional<std::pair<std::uint64_t, std::uint64_t>> shard;  // K, N
  std::array<std::string, SlotCount> lineup;                     // each slot file's fingerprint
  struct TFile {
    std::string label;  // as given
    std::string fingerprint;
    friend bool operator==(const TFile&, const TFile&) = default;
  };
  std::vector<TFile> files;
  std::uint64_t generate = 0;
  std::int8_t density = 0;
  std::optional<std::uint64_t> seed;  // when mazes are generated
  std::int32_t maxTurns = 0;
  bool rotate = false;
  std::int64_t decisionLimitUs = 0;
  std::int64_t timeLimitUs = 0;
  std::string brains;  // where the slot files came from, for the summary

  std::string Line() const;                      // {"run":{...}} and a line end
  static TRunHeader FromJson(const TJson& run);  // the value of "run"; raises TJsonError
  // What of `other` keeps it from being the same run, in words; none when it is.
  std::optional<std::string> Mismatch(const TRunHeader& other) const;
};

// "its --max-turns differs (theirs, not mine)".
std::string Differs(const std::string& what, const std::string& mine, const std::string& theirs);
// What keeps two lists of maze files from being the same mazes, in words; none when they are.
std::optional<std::string> MazeFilesMismatch(const std::vector<TRunHeader::TFile>& mine,
                                             const std::vector<TRunHeader::TFile>& theirs);

// A fingerprint of bytes: the same bytes, the same text.
std::string Fingerprint(std::string_view bytes);

// A race line of a JSON result file, read back. Raises TJsonError.
TRaceOutcome OutcomeFromJson(const TJson& race);

// The longest line a result file may hold: far beyond any a run writes, little to hold in memory.
inline constexpr std::size_t MostResultLine = std::size_t{16} << 20;

// One JSON result file, read line by line as it goes: its header, then its races in order, then
// perhaps its summary. What no run could have written is refused with TUsageError, naming the file
// and the line; a file that cannot be read raises TFileError.
class TResultFile {
 public:
  // Reads up to `most` bytes into `into`: how many, 0 at the end. Raises TFileError.
  using TRead = TLineReader::TRead;
  TResultFile(std::string name, TRead read);
  // The file of that name; only a regular file opens, so none is ever waited for.
  static std::unique_ptr<TResultFile> Open(const std::string& name);
  // `text` read as though it were the file `name`.
  static std::unique_ptr<TResultFile> FromText(std::string name, std::string text);

  const std::string& Name() const { return name_; }
  const TRunHeader& Header() const { return header_; }
  // The race at hand, with its line as written; none at the end.
  const std::optional<std::pair<TRaceOutcome, std::string>>& Race() const { return race_; }
  const std::optional<TJson>& Summary() const { return summary_; }
  void Next();

 private:
  bool ReadLine(std::string& line);
  TJson Parse(const std::string& line) const;
  [[noreturn]] void RefuseLine(const std::string& why) const;
  void CheckHeader() const;
  void CheckRace(const TJson& value, const TRaceOutcome& outcome) const;
  void CheckSummary() const;

  std::string name_;
  TLineReader lines_;
  TRunHeader header_;
  std::uint64_t number_ = 0;  // lines read
  std::uint64_t last_ = 0;
  std::uint64_t races_ = 0;  // race lines read
  std::optional<std::pair<TRaceOutcome, std::string>> race_;
  std::optional<TJson> summary_;
};

// A result file's bytes, read as they come: a regular file or a pipe (opened without waiting, so a
// FIFO nobody writes reads as empty), never a device or folder. Raises TFileError.
TLineReader::TRead OpenResultRead(const std::string& name);

// Reads the JSON result files, checks that they are of one run and writes what that run would have
// written in `format`. Returns the exit status: 0, 1 when a file cannot be read, 2 when the files
// are not of one run (the reason said on standard error).
// With `report`, the merged run's report page too (its races have no answers to replay).
struct TMergeReport {
  std::string report;   // the page's file; empty: none
  std::string command;  // the merge's command line, for the page
};
int MergeResults(const std::vector<std::string>& files, TOutputFormat format, TOutputStream& out,
                 const TMergeReport& report = {});
// The same on files already open.
int MergeResults(std::vector<std::unique_ptr<TResultFile>> files, TOutputFormat format,
                 TOutputStream& out, const TMergeReport& report = {});

}  // namespace skitterun
