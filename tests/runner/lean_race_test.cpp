// The runner's race loop against the window's race (TRace), decision for decision.
#include "runner/lean_race.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "maze/master_solver.h"
#include "maze/maze_generator.h"
#include "runner/race_job.h"
#include "runner/race_outcome.h"
#include "runner/result_writers.h"
#include "runner/runner_support.h"
#include "support/brain_folder.h"
#include "support/grids.h"
#include "support/race_doubles.h"

namespace skitterun {
namespace {

// Answers at random from its seed, started afresh in Reset: mostly sensible, sometimes a byte that
// is no answer; with `throwAt`, it throws on that call (Reset counted).
class TRandomBrain final : public TBrain {
 public:
  explicit TRandomBrain(std::uint32_t seed, int throwAt = 0) : seed_(seed | 1), throwAt_(throwAt) {}
  std::string Reset() override {
    state_ = seed_;
    Call();
    return "Random " + std::to_string(seed_);
  }
  std::uint8_t YouAreFacingAWall() override {
    return Call() % 5 == 0 ? 'x' : Call() % 2 ? 'L' : 'R';
  }
  std::uint8_t YouAreNotFacingAWall() override {
    const std::uint32_t r = Call() % 16;
    return r < 10 ? 'A' : r < 12 ? 'L' : r < 14 ? 'R' : r == 14 ? 'A' + 1 : 0;
  }

 private:
  std::uint32_t Call() {
    if (++calls_ == throwAt_) throw std::runtime_error("no more");
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t seed_;
  std::uint32_t state_ = 1;
  int throwAt_;
  int calls_ = 0;
};

struct TSlotSeen {
  bool arrived = false;
  std::int32_t turn = 0;
  int order = 0;
  std::uint32_t invalid = 0;
  std::uint64_t decisions = 0;
  std::string name;
  bool stopped = false;
};

struct TWindowRace {
  std::array<TSlotSeen, SlotCount> bySlot;
  std::string trace;
  std::int32_t turns = 0;
};

// The window's race, turned until all are home or `maxTurns`; a brain that throws stops its ant
// there, the turn ending at that step.
TWindowRace WindowRace(const TMaze& maze, const TBrains& brains, std::int32_t maxTurns) {
  class TWatch final : public TRaceObserver {
   public:
    TWatch(const TRace& race, TWindowRace& seen) : race_(race), seen_(seen) {}
    void OnDecision(int slot, bool wall, std::uint8_t answer, const TAnt& ant) override {
      ++seen_.bySlot[static_cast<std::size_t>(slot - 1)].decisions;
      AppendTraceRow(seen_.trace, 1, std::stoi(race_.CallCount()), slot, wall, answer, ant.X, ant.Y,
                     ant.Direction, test::TraceFewest(race_.Maze(), ant));
    }
    void OnArrival(int slot) override {
      TSlotSeen& s = seen_.bySlot[static_cast<std::size_t>(slot - 1)];
      s.arrived = true;
      s.turn = std::stoi(race_.CallCount());
      s.order = race_.WinnerCount;
    }

   private:
    const TRace& race_;
    TWindowRace& seen_;
  };
  // Counts invalid answers as the message boxes name them, right after the decision.
  class TCounting final : public TRaceWindow {
   public:
    explicit TCounting(TWindowRace& seen) : seen_(seen) {}
    void SetEnabled(TControl, bool) override {}
    void SetBrainName(int slot, const std::string& name) override {
      seen_.bySlot[static_cast<std::size_t>(slot - 1)].name = name;
    }
    void SetCallCount(const std::string&) override {}
    void SetPlacementTimer(bool) override {}
    void StopTurnTimer() override {}
    void ShowMessage(const std::string& text) override {
      ++seen_.bySlot[static_cast<std::size_t>(text[5] - '1')].invalid;
    }

   private:
    TWindowRace& seen_;
  };
  TWindowRace seen;
  TCounting window(seen);
  TRace race(maze, NullAntPainter(), brains, window);
  TWatch watch(race, seen);
  race.SetObserver(&watch);
  race.StartOver(false);
  while (race.PlacementIndex < SlotCount) {
    try {
      race.RandomizeTimerTimer();
    } catch (const std::runtime_error&) {
      race.Racers[race.PlacementIndex].Finished = true;
      seen.bySlot[race.PlacementIndex].stopped = true;
      ++race.PlacementIndex;
    }
  }
  const auto racing = [&] {
    return std::any_of(race.Racers.begin(), race.Racers.end(),
                       [](const TAnt& ant) { return !ant.Finished; });
  };
  while (racing() && seen.turns < maxTurns) {
    // The brain the turn reaches next, found by who has decided so far.
    std::array<std::uint64_t, SlotCount> before{};
    for (std::size_t i = 0; i < SlotCount; ++i) before[i] = seen.bySlot[i].decisions;
    try {
      race.DoTurn();
    } catch (const std::runtime_error&) {
      for (std::size_t i = 0; i < SlotCount; ++i) {
        TAnt& ant = race.Racers[i];
        if (!ant.Finished && seen.bySlot[i].decisions == before[i]) {
          ant.Finished = true;
          seen.bySlot[i].stopped = true;
          break;
        }
      }
    }
    ++seen.turns;
  }
  return seen;
}

TMaze Generated(std::uint64_t seed, std::int8_t density) {
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, DensityLevel(density).walls, seed);
  return maze;
}

void ExpectSameRace(const TWindowRace& window, const TRaceOutcome& lean, const std::string& what) {
  EXPECT_EQ(lean.turns, window.turns) << what;
  EXPECT_TRUE(lean.trace == window.trace) << what << ": the decisions differ";
  for (std::size_t i = 0; i < SlotCount; ++i) {
    const TSlotOutcome& l = lean.bySlot[i];
    const TSlotSeen& w = window.bySlot[i];
    EXPECT_EQ(l.name, w.name) << what << " slot " << i + 1;
    EXPECT_EQ(l.arrived, w.arrived) << what << " slot " << i + 1;
    EXPECT_EQ(l.turn, w.arrived ? w.turn : 0) << what << " slot " << i + 1;
    EXPECT_EQ(l.order, w.arrived ? w.order : 0) << what << " slot " << i + 1;
    EXPECT_EQ(l.invalid, w.invalid) << what << " slot " << i + 1;
    EXPECT_EQ(l.decisions, w.decisions) << what << " slot " << i + 1;
    EXPECT_EQ(l.fault.has_value(), w.stopped) << what << " slot " << i + 1;
  }
}

// Random brains, invalid answers included, on every density, some cut short by the turn limit.
TEST(LeanRace, DecidesAsTheWindowsRaceTurnForTurn) {
  for (std::int8_t density = MinDensityIndex; density <= MaxDensityIndex; ++density) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const std::int32_t maxTurns = seed == 3 ? 40 : 4000;
      const TMaze maze = Generated(seed, density);
      std::vector<TRandomBrain> forWindow, forLean;
      TBrains windowBrains{}, leanBrains{};
      for (std::uint32_t i = 0; i < SlotCount; ++i) {
        forWindow.emplace_back(static_cast<std::uint32_t>(seed) * 7 + i);
        forLean.emplace_back(static_cast<std::uint32_t>(seed) * 7 + i);
      }
      for (std::size_t i = 0; i < SlotCount; ++i) {
        windowBrains[i] = &forWindow[i];
        leanBrains[i] = &forLean[i];
      }
      const TWindowRace window = WindowRace(maze, windowBrains, maxTurns);
      TRaceJob job;
      job.race = 1;
      job.maze = TMazeSource::Generated(seed, density);
      job.maxTurns = maxTurns;
      job.trace = true;
      TWorkerStatus status;
      const TRaceOutcome lean = RunRaceJob(job, leanBrains, status);
      ExpectSameRace(window, lean,
                     "density " + std::to_string(density) + " seed " + std::to_string(seed));
    }
  }
}

// The sample brains through their libraries' entry points, called straight.
TEST(LeanRace, CallsLibraryBrainsAsTheWindowsRaceDoes) {
  const TBrainLineup lineup = BindBrains({LINEUP_DIR});
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    const TWindowRace window = WindowRace(Generated(seed, 0), BrainPointers(lineup), 100000);
    TRaceJob job;
    job.race = 1;
    job.maze = TMazeSource::Generated(seed, 0);
    job.trace = true;
    TWorkerStatus status;
    ExpectSameRace(window, RunRaceJob(job, BrainPointers(lineup), status),
                   "seed " + std::to_string(seed));
  }
}

// A brain that throws is retired where it threw: the turn ends at its step and the rest race on,
// exactly as in the window's race where that ant stops there; a fault recorded for a slot, as a
// race run again after its worker was lost carries it, retires it at the same step unasked.
TEST(LeanRace, ABrainThatThrowsOrWasRecordedFaultyStopsWhereItDid) {
  const TMaze maze = Generated(9, 1);
  for (const int throwAt : {1, 2, 40, 300}) {
    std::vector<TRandomBrain> forWindow, forLean, recorded;
    for (std::uint32_t i = 0; i < SlotCount; ++i) {
      forWindow.emplace_back(11 + i, i == 3 ? throwAt : 0);
      forLean.emplace_back(11 + i, i == 3 ? throwAt : 0);
      recorded.emplace_back(11 + i);
    }
    TBrains windowBrains{}, leanBrains{}, recordedBrains{};
    for (std::size_t i = 0; i < SlotCount; ++i) {
      windowBrains[i] = &forWindow[i];
      leanBrains[i] = &forLean[i];
      recordedBrains[i] = &recorded[i];
    }
    const std::string what = "throwing at call " + std::to_string(throwAt);
    const TWindowRace window = WindowRace(maze, windowBrains, 3000);
    ASSERT_TRUE(window.bySlot[3].stopped) << what;
    TRaceJob job;
    job.race = 1;
    job.maze = TMazeSource::Generated(9, 1);
    job.maxTurns = 3000;
    job.trace = true;
    job.keepAnswers = true;
    TWorkerStatus status;
    const TRaceOutcome lean = RunRaceJob(job, leanBrains, status);
    ExpectSameRace(window, lean, what);
    ASSERT_TRUE(lean.bySlot[3].fault) << what;
    const TFault& fault = *lean.bySlot[3].fault;
    EXPECT_EQ(fault.how, "threw an exception") << what;
    EXPECT_EQ(fault.detail, "no more") << what;
    EXPECT_EQ(fault.entry == TBrainEntry::Reset, throwAt == 1) << what;
    EXPECT_EQ(DescribeFault(lean, fault).starts_with("the brain of ant #4 (Green.so) threw"), true)
        << what;
    // What the record keeps: a line a turn, the slot unasked where it failed, and the fault there.
    ASSERT_EQ(lean.answers.size(), static_cast<std::size_t>(lean.turns)) << what;
    if (fault.turn > 0) {
      EXPECT_EQ(lean.answers[static_cast<std::size_t>(fault.turn - 1)][3], NotAsked) << what;
    }
    const std::vector<TRecordedFault> faults{{4, fault.turn, fault.entry, fault.Reason()}};
    EXPECT_EQ(lean.faults, faults) << what;
    EXPECT_NO_THROW(TRecordedRace(RecordOf(job, lean), NullAntPainter()).Run(what)) << what;

    job.retire = {fault};
    TWorkerStatus again;
    const TRaceOutcome retired = RunRaceJob(job, recordedBrains, again);
    ExpectSameRace(window, retired, what + ", recorded");
    EXPECT_EQ(retired.bySlot[3].fault, lean.bySlot[3].fault) << what;
    EXPECT_EQ(retired.answers, lean.answers) << what;
    EXPECT_EQ(retired.faults, lean.faults) << what;
  }
}

// One search from the exit gives what a search from each start block gives.
TEST(LeanRace, FindsTheFewestAdvancesOfAllSixStartBlocksAtOnce) {
  std::vector<TMaze> mazes;
  for (std::int8_t density = MinDensityIndex; density <= MaxDensityIndex; ++density) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) mazes.push_back(Generated(seed, density));
  }
  // Blocks walled off: slots 1 and 2 shut in, the others free.
  TMaze shut;
  TWallGrid grid = test::GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
  for (int x = 1; x <= 4; ++x) grid.Set(x, 38, true);
  grid.Set(4, 39, true);
  shut.Replace(grid);
  mazes.push_back(shut);
  for (std::size_t m = 0; m < mazes.size(); ++m) {
    const auto fewest = FewestFromStarts(mazes[m]);
    for (int slot = 1; slot <= SlotCount; ++slot) {
      EXPECT_EQ(fewest[static_cast<std::size_t>(slot - 1)],
                FewestAdvances(mazes[m], mazes[m].StartX() + slot - 1, mazes[m].StartY()))
          << "maze " << m << " slot " << slot;
    }
  }
  const auto shutIn = FewestFromStarts(shut);
  EXPECT_FALSE(shutIn[0]);
  EXPECT_FALSE(shutIn[1]);
  EXPECT_TRUE(shutIn[3]);
}

}  // namespace
}  // namespace skitterun
