#include "replay/fewest_series.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/errors.h"
#include "maze/maze_generator.h"
#include "race/race.h"
#include "support/grids.h"
#include "support/race_doubles.h"
#include "support/random_brain.h"

namespace skitterun {
namespace {

using namespace test;

// A window's race without a window, followed by a history.
struct TFollowedRace {
  explicit TFollowedRace(const TBrains& brains) : race(maze, ledger, brains, window) {
    history.Follow(race, ledger);
    race.SetObserver(&history);
  }
  void Generate(std::uint64_t seed, int density) {
    TRandom random;
    GenerateMaze(maze, random, DensityLevel(static_cast<std::int8_t>(density)).walls, seed);
    race.StartOver(false);
    while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
  }
  // What the maze's own search says of each ant now: 0 once home.
  std::array<std::int16_t, SlotCount> Expected() const {
    std::array<std::int16_t, SlotCount> fewest{};
    for (std::size_t i = 0; i < SlotCount; ++i) {
      const TAnt& ant = race.Racers[i];
      const auto f =
          ant.Finished ? std::optional<std::int32_t>(0) : FewestAdvances(maze, ant.X, ant.Y);
      fewest[i] = f ? static_cast<std::int16_t>(*f) : TFewestSeries::None;
    }
    return fewest;
  }

  TMaze maze;
  TSpriteLedger ledger;
  TNullRaceWindow window;
  TRace race;
  TRaceHistory history;
};

// Wanderers over several checkpoints on mazes of every density, some coming home: every turn's
// value is what the maze's own search says of the ant's block then, whether the series followed
// the race turn by turn or caught up with it once.
TEST(FewestSeries, EachTurnHoldsWhatTheMazesOwnSearchSays) {
  for (int density = -3; density <= 2; density += 2) {
    TWanderers wanderers(static_cast<std::uint32_t>(11 + density + 3));
    TFollowedRace r(wanderers.Pointers());
    r.Generate(static_cast<std::uint64_t>(40 + density + 3), density);
    TFewestSeries followed;
    std::vector<std::array<std::int16_t, SlotCount>> expected{r.Expected()};
    followed.Follow(r.history);
    const std::int32_t turns = TRaceHistory::CheckpointEvery * 2 + 77;
    for (std::int32_t t = 1; t <= turns && r.race.Done() < SlotCount; ++t) {
      r.race.DoTurn();
      expected.push_back(r.Expected());
      if (t % 7 == 0) followed.Follow(r.history);
    }
    followed.Follow(r.history);
    TFewestSeries once;
    once.Follow(r.history);
    ASSERT_EQ(followed.Turns() + 1, static_cast<std::int32_t>(expected.size()));
    std::int16_t highest = TFewestSeries::None;
    for (std::int32_t t = 0; t <= followed.Turns(); ++t) {
      for (int slot = 1; slot <= SlotCount; ++slot) {
        const std::int16_t want = expected[static_cast<std::size_t>(t)][slot - 1];
        ASSERT_EQ(followed.At(slot, t), want) << "density " << density << " turn " << t;
        ASSERT_EQ(once.At(slot, t), want) << "density " << density << " turn " << t;
        highest = std::max(highest, want);
      }
    }
    EXPECT_EQ(followed.Highest(), highest);
    // The range of a stretch is its least and greatest.
    const std::int32_t from = 100, to = 300;
    std::int16_t least = 10000, most = -1;
    for (std::int32_t t = from; t <= to; ++t) {
      least = std::min(least, followed.At(3, t));
      most = std::max(most, followed.At(3, t));
    }
    EXPECT_EQ(followed.Range(3, from, to), std::pair(least, most));
    EXPECT_THROW(followed.At(3, followed.Turns() + 1), TRangeError);
    EXPECT_THROW(followed.Range(7, 0, 1), TRangeError);
  }
}

// Another race of the same history starts the series afresh, and a look that finds nothing new
// changes nothing a chart would draw again for.
TEST(FewestSeries, ANewRaceStartsItAfreshAndNothingNewKeepsItsVersion) {
  std::array<TBumper, SlotCount> bumpers;
  TBrains brains{};
  for (std::size_t i = 0; i < SlotCount; ++i) brains[i] = &bumpers[i];
  TFollowedRace r(brains);
  TFewestSeries series;
  series.Follow(r.history);
  EXPECT_EQ(series.Turns(), -1) << "no race yet";
  r.Generate(5, 1);
  for (int t = 0; t < 40; ++t) r.race.DoTurn();
  series.Follow(r.history);
  EXPECT_EQ(series.Turns(), 40);
  const std::uint64_t version = series.Version();
  series.Follow(r.history);
  EXPECT_EQ(series.Version(), version);

  r.race.StartOver(true);
  while (r.race.PlacementIndex < SlotCount) r.race.RandomizeTimerTimer();
  r.race.DoTurn();
  series.Follow(r.history);
  EXPECT_NE(series.Version(), version);
  ASSERT_EQ(series.Turns(), 1);
  EXPECT_EQ(series.At(1, 0), FewestAdvances(r.maze, r.maze.StartX(), r.maze.StartY()));
}

}  // namespace
}  // namespace skitterun
