#pragma once

// What a race is asked to do and what became of it: plain values, shared by the worker that races,
// the messages between it and the runner, and the writers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maze/grid.h"
#include "maze/util.h"
#include "race/race.h"
#include "replay/race_record.h"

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
  // The name it is saved under unless another maze of the run took it: "seed-S.MAZ", or the loaded
  // file's own name.
  std::string SavedName() const;
  // Makes the maze, painted through its painter as the window paints it: a generation block by
  // block, a loaded maze not at all (the window repaints it whole).
  void Build(TMaze& maze, TRandom& random) const;

  friend bool operator==(const TMazeSource&, const TMazeSource&) = default;
};

// A brain's fault, or one of the race's worker outside any brain call, in the window's words.
struct TFault {
  int slot = 0;  // 0: outside any brain call
  TBrainEntry entry = TBrainEntry::None;
  std::int32_t turn = 0;  // 0: during the placement
  std::string how;        // "crashed", "exited with status 0", "threw an exception"
  std::string detail;     // after a colon, or empty: "Segmentation fault (SIGSEGV)"

  // "crashed: Segmentation fault (SIGSEGV)"
  std::string Reason() const;
  // "the brain of ant #3 (Red.so) crashed in YouAreFacingAWall at turn 412: Segmentation fault
  // (SIGSEGV)", `file` being the library that raced in the slot.
  std::string Describe(std::string_view file) const;

  friend bool operator==(const TFault&, const TFault&) = default;
};

// With --rotate, race r of a maze puts brain file ((slot - 1 + r) mod 6) + 1 in each slot.
int RacedBrain(int slot, int rotation);
std::string RacedFileName(int slot, int rotation);

struct TRaceJob {
  std::uint64_t race = 0;  // 1-based, in the order of the results
  TMazeSource maze;
  std::int32_t maxTurns = 100000;
  std::uint8_t rotation = 0;
  bool trace = false;
  std::uint8_t traceSlots = 0x3F;  // bit s - 1 for slot s
  bool keepAnswers = false;        // for the snapshot and the record: TRaceOutcome::answers
  bool record = false;             // keep what the brains draw on their canvases
  std::string saveAs;              // the saved maze file; empty: not saved
  std::uint64_t timeLimitUs = 0;   // wall clock for the race; 0: none
  // Faults an earlier attempt at this race ended in with its worker: each slot is retired where it
  // is next asked at or after that turn, without being called there.
  std::vector<TFault> retire;
  // The race ends with this turn, where the time limit ended an earlier attempt; 0: no such end.
  std::int32_t lastTurn = 0;
  std::uint8_t tries = 0;  // earlier attempts that lost their worker

  friend bool operator==(const TRaceJob&, const TRaceJob&) = default;
};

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
  std::int32_t start = 0;                      // the start block's x
  std::optional<TFault> fault;                 // the slot was retired from the race by it

  friend bool operator==(const TSlotOutcome&, const TSlotOutcome&) = default;
};

struct TRaceOutcome {
  std::uint64_t race = 0;
  std::uint8_t rotation = 0;
  std::array<TSlotOutcome, SlotCount> bySlot;
  std::int32_t turns = 0;
  bool timeUp = false;  // ended by the time limit
  // The race has no results: its worker failed outside any brain call, or a brain kept killing it.
  std::optional<TFault> crash;
  std::string trace;                    // rows without the header
  std::string saveError;                // the maze could not be saved: the race was not run
  std::vector<TRecordedCanvas> canvas;  // what the brains drew, when the job records
  // When the job keeps answers, the race as its record holds it: each turn's answers, and each
  // slot's retirement where the race retired it (turn, entry point), for the record and the
  // snapshot.
  TRecordedTurns answers;
  std::vector<TRecordedFault> faults;

  friend bool operator==(const TRaceOutcome&, const TRaceOutcome&) = default;
};

// The status words a race publishes, and back.
std::uint32_t ActivityCode(int slot, TBrainEntry entry);
TFault FaultAt(std::uint32_t activity, std::int32_t turn, std::string how, std::string detail = {});
// The status word while a slot's library loads, running its own initialisers, and back: 0 for a
// word that is no such code.
std::uint32_t LoadingCode(int slot);
int LoadingSlot(std::uint32_t activity);

// A fault of `outcome`'s race in the window's words, naming the library that raced in its slot.
std::string DescribeFault(const TRaceOutcome& outcome, const TFault& fault);

// The race as a race record, from what its worker kept (`job.keepAnswers`), with what its brains
// drew when the job recorded that.
TRaceRecord RecordOf(const TRaceJob& job, const TRaceOutcome& outcome);

}  // namespace skitterun
