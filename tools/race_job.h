#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "maze/grid.h"
#include "maze/util.h"
#include "race/race.h"
#include "worker_pool.h"

namespace skitterun {

// A race's maze: generated from a seed at a density, or a loaded file's grid after the repairs.
struct TMazeSource {
  std::optional<std::uint64_t> seed;  // generated
  std::int8_t density = 0;
  std::string file;  // loaded: the name as given
  TWallGrid grid;

  static TMazeSource Generated(std::uint64_t seed, std::int8_t density);
  static TMazeSource Loaded(std::string file, const TWallGrid& grid);

  // How the results name it: "seed:S" or the file name.
  std::string Label() const;
  // The name it is saved under: "seed-S.MAZ", or the loaded file's own name.
  std::string SavedName() const;
  // Makes the maze, painted through its painter as the window paints it: a generation block by
  // block, a loaded maze not at all (the window repaints it whole).
  void Build(TMaze& maze, TRandom& random) const;
};

struct TRaceJob {
  std::uint64_t race = 0;  // 1-based, in the order of the results
  TMazeSource maze;
  std::int32_t maxTurns = 100000;
  bool trace = false;
  bool keepAnswers = false;  // for the snapshot
  std::string saveDir;       // empty: not saved
};

enum class TBrainEntry : std::uint8_t { None, Reset, YouAreFacingAWall, YouAreNotFacingAWall };
std::string_view EntryName(TBrainEntry entry);

struct TSlotOutcome {
  std::string name;  // as Reset gave it
  bool arrived = false;
  std::int32_t turn = 0;   // of the arrival
  std::uint8_t order = 0;  // 1..6: the arrival's place
  std::uint32_t invalid = 0;
  std::uint64_t decisions = 0;
  // A random sample of the decisions, timed: the clock costs more than a trivial brain's answer.
  std::uint64_t timedDecisions = 0;
  std::uint64_t timedNanoseconds = 0;
  std::optional<std::int32_t> fewestAdvances;  // from this slot's start block
  std::string answers;                         // every answer in order, when kept
};

// A race that did not end: a brain crashed, threw or never returned. No result of it counts.
struct TRaceCrash {
  int slot = 0;  // 0: outside any brain call
  TBrainEntry entry = TBrainEntry::None;
  std::int32_t turn = 0;  // 0: during the placement
  std::string reason;     // "was killed by SIGABRT (Aborted)"

  // "slot 3 (Red) in YouAreFacingAWall at turn 4 was killed by SIGABRT (Aborted)"
  std::string Describe() const;
};

struct TRaceOutcome {
  std::uint64_t race = 0;
  std::array<TSlotOutcome, SlotCount> bySlot;
  std::int32_t turns = 0;
  std::optional<TRaceCrash> crash;
  std::string trace;  // rows without the header
};

inline constexpr std::string_view TraceHeader = "race,turn,slot,question,answer,x,y,heading\n";

// Runs one race in this process exactly as the window's turns would, with the brain being called
// and the turn published in `status`. An exception from a brain ends the race as its crash.
// Raises TFileError when the maze cannot be saved.
TRaceOutcome RunRaceJob(const TRaceJob& job, const TBrains& brains, TWorkerStatus& status);

// The outcome of a race whose worker was lost, from what its status last said.
TRaceOutcome LostRaceOutcome(std::uint64_t race, const TJobFailure& failure,
                             std::chrono::milliseconds timeLimit);

// The status words a race publishes, and back.
std::uint32_t ActivityCode(int slot, TBrainEntry entry);
TRaceCrash CrashAt(std::uint32_t activity, std::int32_t turn, std::string reason);

std::string EncodeJob(const TRaceJob& job);
TRaceJob DecodeJob(std::string_view text);
std::string EncodeOutcome(const TRaceOutcome& outcome);
TRaceOutcome DecodeOutcome(std::string_view text);

}  // namespace skitterun
