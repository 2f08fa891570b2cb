/*
 * Turns jobs and outcomes into names, sentences and race records, and packs what a worker is doing
 * into one status word. ActivityCode and LoadingCode write that word in separate ranges, and
 * FaultAt and LoadingSlot read it back, giving slot 0 for a word outside their own range.
 * RacedBrain holds the rotation rule that the file names in faults and records rest on.
 */
#include "race_outcome.h"

#include <algorithm>
#include <filesystem>

#include "base/errors.h"
#include "maze/maze_generator.h"
#include "plugin/brain_library.h"

namespace skitterun {

TMazeSource TMazeSource::Generated(std::uint64_t seed, std::int8_t density) {
  TMazeSource source;
  source.seed = seed;
  source.density = density;
  return source;
}

TMazeSource TMazeSource::Loaded(std::string file, const TWallGrid& grid) {
  TMazeSource source;
  source.file = std::move(file);
  source.grid = grid;
  return source;
}

std::string TMazeSource::Label() const {
  // Tests whether a seed is present, not its value, so seed 0 is still a generated maze: "seed:0".
  return seed ? "seed:" + std::to_string(*seed) : file;
}

std::string TMazeSource::SavedName() const {
  // Drops the folders of the name as given: "mazes/a.MAZ" is saved as "a.MAZ".
  return seed ? "seed-" + std::to_string(*seed) + ".MAZ"
              : std::filesystem::path(file).filename().string();
}

void TMazeSource::Build(TMaze& maze, TRandom& random) const {
  if (seed) {
    GenerateMaze(maze, random, DensityLevel(density).walls, *seed);
  } else {
    maze.Replace(grid);
  }
}

std::string TFault::Reason() const {
  return detail.empty() ? how : how + ": " + detail;
}

std::string TFault::Describe(std::string_view file) const {
  const std::string when = entry == TBrainEntry::Reset || turn <= 0
                               ? " while being placed"
                               : " at turn " + std::to_string(turn);
  const std::string tail = detail.empty() ? "" : ": " + detail;
  if (slot == 0) return "the race's worker " + how + " outside any brain call" + when + tail;
  return "the brain of ant #" + std::to_string(slot) + " (" + std::string(file) + ") " + how +
         " in " + std::string(EntryName(entry)) + when + tail;
}

int RacedBrain(int slot, int rotation) {
  (void)SlotName(slot);
  if (rotation < 0 || rotation >= SlotCount)
    throw TRangeError("Range check error: rotation " + std::to_string(rotation) + " is not 0..5");
  // Counts from zero for the modulo and back to one after it: slot 5 with rotation 3 gives (4 + 3)
  // % 6 + 1 = 2.
  return (slot - 1 + rotation) % SlotCount + 1;
}

std::string RacedFileName(int slot, int rotation) {
  return BrainFileName(RacedBrain(slot, rotation));
}

std::string DescribeFault(const TRaceOutcome& outcome, const TFault& fault) {
  return fault.Describe(fault.slot ? RacedFileName(fault.slot, outcome.rotation) : "");
}

std::uint32_t ActivityCode(int slot, TBrainEntry entry) {
  // The entry takes the two low bits and must stay below 4: slot 3 with entry 2 gives 14, which
  // FaultAt splits into 14 / 4 = 3 and 14 % 4 = 2.
  return static_cast<std::uint32_t>(slot) * 4 + static_cast<std::uint32_t>(entry);
}

TFault FaultAt(std::uint32_t activity, std::int32_t turn, std::string how, std::string detail) {
  TFault fault;
  const std::uint32_t slot = activity / 4;
  const auto entry = static_cast<TBrainEntry>(activity % 4);
  // The status lives in memory a brain could scribble on: trust only what makes sense.
  if (slot >= 1 && slot <= SlotCount && entry != TBrainEntry::None) {
    fault.slot = static_cast<int>(slot);
    fault.entry = entry;
  }
  fault.turn = std::max(turn, 0);
  fault.how = std::move(how);
  fault.detail = std::move(detail);
  return fault;
}

// Above every ActivityCode.
constexpr std::uint32_t Loading = 0x100;

std::uint32_t LoadingCode(int slot) {
  // Slot 2 gives 0x102. FaultAt would read that as slot 64 and so as no slot, which keeps a
  // loading library from passing for a brain call.
  return Loading + static_cast<std::uint32_t>(slot);
}

int LoadingSlot(std::uint32_t activity) {
  // Wraps to a huge number for a word below Loading, which is harmless as the next line checks the
  // word itself. Loading alone, with no slot added, also gives 0.
  const std::uint32_t slot = activity - Loading;
  return activity > Loading && slot <= SlotCount ? static_cast<int>(slot) : 0;
}

TRaceRecord RecordOf(const TRaceJob& job, const TRaceOutcome& outcome) {
  TRaceRecord record;
  record.race = job.race;
  record.maze = job.maze.Label();
  record.density = job.maze.density;
  record.maxTurns = job.maxTurns;
  TMaze maze;
  TRandom random;
  // The outcome carries no grid, so the maze is made again from its source; the seed handed to the
  // generation lets a fresh TRandom serve here.
  job.maze.Build(maze, random);
  record.grid = maze.Grid();
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    record.files[i] = RacedFileName(slot, job.rotation);
    const TSlotOutcome& raced = outcome.bySlot[i];
    // A slot whose Reset failed was never placed, so it has no name.
    if (!(raced.fault && raced.fault->entry == TBrainEntry::Reset)) record.names[i] = raced.name;
  }
  record.turns = outcome.answers;
  record.faults = outcome.faults;
  record.canvas = outcome.canvas;
  return record;
}

}  // namespace skitterun
