#pragma once

// What a league raced: its brains, its courses (a maze and one of the six start blocks) and each
// brain's result on each course, as the league's JSON holds them and the table reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json.h"
#include "maze/consts.h"
#include "merge.h"

namespace skitterun {

struct TLeagueBrain {
  std::string file;  // the library's file name
  std::string name;  // what its Reset gave
  std::string sha256;
  friend bool operator==(const TLeagueBrain&, const TLeagueBrain&) = default;
};

// The first line of a league's JSON: what makes the league's courses those courses, and its brains.
struct TLeagueHeader {
  std::string version;
  std::vector<TRunHeader::TFile> files;
  std::uint64_t generate = 0;
  std::vector<std::int8_t> densities{0};  // generated maze i has densities[i mod size]
  std::optional<std::uint64_t> seed;      // when mazes are generated
  std::int32_t maxTurns = 100000;
  std::int64_t decisionLimitUs = 0;
  std::int64_t timeLimitUs = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> shard;  // K, N: mazes K - 1 modulo N
  std::string folder;                                            // where the brains came from
  std::vector<TLeagueBrain> brains;                              // raced, by file name
  std::vector<std::pair<std::string, std::string>> skipped;      // file, why it cannot be bound
  // "yes", "no" (--no-sandbox, or a league from before the sandbox) or, merged, "mixed".
  std::string sandboxed = "no";
  std::optional<std::uint64_t> memoryLimitMb;  // sandboxed; none in a merge of different limits

  std::uint64_t Mazes() const { return files.size() + generate; }
  // "seed:S" or the file's label.
  std::string MazeLabel(std::uint64_t maze) const;
  // A generated maze's density; none for a file.
  std::optional<std::int8_t> MazeDensity(std::uint64_t maze) const;
  std::uint64_t MazeSeed(std::uint64_t maze) const;  // a generated maze's

  std::string Line() const;                            // {"league":{...}} and a line end
  static TLeagueHeader FromJson(const TJson& league);  // raises TJsonError
  // What of `other` keeps its courses from being these courses, in words; none when they are.
  std::optional<std::string> Mismatch(const TLeagueHeader& other) const;
  // The sandbox of the league merged from `this` and `other`: courses raced with or without it
  // are the same courses, so a merge tells rather than refuses.
  void MergeSandbox(const TLeagueHeader& other);
  // "sandboxed: yes (memory limit 1024 MiB)", for the text summary.
  std::string SandboxLine() const;
};

// One brain's result on one course.
struct TCourseResult {
  bool arrived = false;
  std::int32_t turn = 0;  // of the arrival
  std::uint32_t invalid = 0;
  std::optional<std::int32_t> fewest;  // advances from the start block to the exit
  std::string fault;                   // empty unless the brain faulted there, and then how
};

inline constexpr std::string_view LeagueCsvHeader =
    "brain,name,sha256,maze,density,start,arrived,turn,fewest,invalid,fault\n";

// The league's results in memory: a few bytes per brain and course, the fault texts aside.
class TLeagueResults {
 public:
  explicit TLeagueResults(TLeagueHeader header);
  const TLeagueHeader& Header() const { return header_; }
  std::size_t Brains() const { return header_.brains.size(); }
  std::uint64_t Mazes() const { return header_.Mazes(); }

  // Start block 0..5 (slot 1..6's block). Raises TUsageError for a course given twice.
  void Set(std::size_t brain, std::uint64_t maze, int start, const TCourseResult& result);
  bool Has(std::size_t brain, std::uint64_t maze, int start) const;
  // What Set was given, the fault text included.
  TCourseResult Get(std::size_t brain, std::uint64_t maze, int start) const;
  // The turn of arrival, or none: not home, faulted, or not raced (Has).
  std::optional<std::int32_t> Turn(std::size_t brain, std::uint64_t maze, int start) const;
  bool Faulted(std::size_t brain, std::uint64_t maze, int start) const;
  std::optional<std::int32_t> Fewest(std::uint64_t maze, int start) const;

  // A course as a CSV row and as a JSON line, each with its line end.
  std::string CsvRow(std::size_t brain, std::uint64_t maze, int start) const;
  std::string JsonLine(std::size_t brain, std::uint64_t maze, int start) const;

 private:
  struct TCell {
    std::int32_t turn = NotRaced;  // >= 0: arrived then
    std::uint32_t invalid = 0;
    std::uint32_t fault = 0;  // 0, or a fault text's index + 1
  };
  static constexpr std::int32_t NotRaced = -3;
  static constexpr std::int32_t NotHome = -1;
  static constexpr std::int32_t FaultedThere = -2;
  const TCell& Cell(std::size_t brain, std::uint64_t maze, int start) const;

  TLeagueHeader header_;
  std::vector<TCell> cells_;
  std::vector<std::int32_t> fewest_;  // per course; -1 where the exit cannot be reached
  std::vector<std::string> faults_;
};

// A course line of a league's JSON, read back into `results`; raises TJsonError.
void ReadCourseLine(const TJson& course, TLeagueResults& results);

}  // namespace skitterun
