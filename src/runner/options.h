#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/sandbox.h"

namespace skitterun {

enum class TOutputFormat { Text, Csv, Json };

// Numbers and ranges such as "2,5-9", as given.
struct TNumberList {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // inclusive
  bool Contains(std::uint64_t n) const;
  std::uint64_t Largest() const;
  friend bool operator==(const TNumberList&, const TNumberList&) = default;
};

// The command line of skitterun-race, checked: every combination that parses can run.
struct TRunOptions {
  std::optional<std::filesystem::path> brains;  // none: the window's lookup
  std::vector<std::string> mazes;
  std::uint64_t generate = 0;
  std::int8_t density = 0;
  // --density as given: one, or with --league a list ("-3,0,2", "all"), maze i at entry i mod size.
  std::vector<std::int8_t> densities{0};
  std::optional<std::uint64_t> seed;  // none: from the clock
  std::int32_t maxTurns = 100000;
  bool rotate = false;     // each maze six times, the lineup turned by a slot each time
  int jobs = 0;            // 0: one per core
  bool inProcess = false;  // race in the runner's own process: no worker, no fork
  std::chrono::microseconds decisionLimit{10000000};  // one brain call
  std::chrono::microseconds timeLimit{0};             // a race's wall clock; 0: none
  TOutputFormat format = TOutputFormat::Text;
  std::string trace;
  std::uint8_t traceSlots = 0x3F;         // bit s - 1 for slot s
  std::optional<TNumberList> traceRaces;  // none: every race
  std::string saveMazes;
  std::string snapshot;
  // --snapshot-at RACE[:TURN]: that race (from 1), at the end of that turn; none: the last, at its
  // end.
  std::optional<std::uint64_t> snapshotRace;
  std::optional<std::int32_t> snapshotTurn;
  bool trails = false;             // on the snapshot
  std::uint8_t trailSlots = 0x3F;  // --trails-slots LIST: bit s - 1 for slot s
  int marks = 0;                   // --marks SLOT: that slot's canvas on the snapshot; 0 none
  std::string record;              // a folder for race-N.skrace files; empty: none
  std::string report;              // the report page; empty: none
  // --report-races: the races the page replays; none given: its own choice; empty ("none"): no race
  std::optional<TNumberList> reportRaces;
  // --replay-page FILE.skrace OUT.html: the page of one record
  bool replayPage = false;
  std::string replayRecord;
  std::string replayOut;
  // --shard K/N: only the races whose index (from 0) is K - 1 modulo N.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> shard;
  bool check = false;
  // --sandbox, --no-sandbox; none: the run's default, SandboxedRun.
  std::optional<bool> sandbox;
  std::uint64_t memoryLimitMb = DefaultMemoryLimitMb;  // --memory-limit, for a sandboxed run
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool merging = false;
  std::vector<std::string> merge;    // the JSON result files to merge
  std::string league;                // --league DIR: every brain in DIR, each alone on each course
  std::vector<std::string> replace;  // merging leagues: brains whose latest file wins
  std::string pairs;                 // a league's pairwise matrix as CSV into this file

  std::uint64_t RaceCount() const { return (mazes.size() + generate) * (rotate ? 6 : 1); }
};

// Whether the run's workers enter the sandbox: a league unless --no-sandbox, a lineup only when
// asked to.
inline bool SandboxedRun(const TRunOptions& options) {
  return options.sandbox.value_or(!options.league.empty());
}

// The command line cannot be run; the text is the one-line reason.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of skitterun-race: how it is read, and what --help, the manual page and the shell's
// completion show of it.
struct TRunOption {
  // What a shell offers as the option's value.
  enum class TValue { None, Folder, File, MazeFile, Words, Other };
  std::string name;        // "--brains"
  std::string argument{};  // "DIR", as --help and the manual page name it; empty: none
  std::string help;        // its lines in --help, each ending in a line end
  TValue value = TValue::None;
  std::vector<std::string> words{};  // for TValue::Words
  void (*read)(TRunOptions& options, const std::string& option, const std::string& value) = nullptr;
  bool flag = false;        // takes no value
  bool repeatable = false;  // else given once at most
  std::string alias{};      // another spelling: "-h"
};

// Every option, in the order --help lists them.
const std::vector<TRunOption>& RunOptionTable();

// `arguments` without the program name. Raises TUsageError.
TRunOptions ParseRunOptions(const std::vector<std::string>& arguments);

// The synopsis, for a usage error.
std::string UsageText();
// The synopsis and a line per option, for --help.
std::string HelpText();
// The program's name and version, for --version.
std::string VersionText();

inline constexpr int MaxJobs = 256;

}  // namespace skitterun
