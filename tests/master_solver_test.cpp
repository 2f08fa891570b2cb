#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "maze/errors.h"
#include "maze/master_solver.h"
#include "support/grids.h"
#include "support/oracle.h"

namespace skitterun {
namespace {

using testing::GridFromRows;
using testing::MazeOf;
using testing::RandomGrid;
using testing::RecursivePathExists;

TWallGrid OpenField() { return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"}); }

TEST(PathExists, SmallCases) {
  TWallGrid open = OpenField();
  TWallGrid exitNeighbourWalled = open;
  exitNeighbourWalled.Set(39, 2, true);
  TWallGrid startWalled = open;
  startWalled.Set(2, 39, true);
  TWallGrid exitWalled = open;
  exitWalled.Set(39, 1, true);  // the exit counts as reached whatever its block holds

  struct TCase {
    const char* name;
    TWallGrid grid;
    int x, y;
    bool expected;
  };
  const TCase cases[] = {
      {"open interior", open, 2, 39, true},
      {"from the exit itself", open, 39, 1, true},
      {"from a border wall", open, 1, 20, false},
      {"start walled", startWalled, 2, 39, false},
      {"exit walled, reached anyway", exitWalled, 2, 39, true},
      {"walled exit, asked from the exit", exitWalled, 39, 1, true},
  };
  for (const TCase& c : cases) {
    const TMaze maze = MazeOf(c.grid);
    EXPECT_EQ(PathExists(maze, c.x, c.y), c.expected) << c.name;
    EXPECT_EQ(RecursivePathExists(maze, c.x, c.y), c.expected) << c.name;
  }

  const TMaze cut = MazeOf(exitNeighbourWalled);
  for (int y = 2; y <= 39; ++y) {
    for (int x = 2; x <= 39; ++x) ASSERT_FALSE(PathExists(cut, x, y)) << x << "," << y;
  }
}

TEST(PathExists, AnOpenBorderBlockBreaksTheInvariantAndRaises) {
  TWallGrid grid = OpenField();
  grid.Set(1, 20, false);
  // Walling off the exit forces the search to meet the hole in the border.
  TWallGrid sealed = grid;
  sealed.Set(39, 2, true);
  EXPECT_THROW(PathExists(MazeOf(sealed), 2, 39), TRangeError);
  EXPECT_THROW(RecursivePathExists(MazeOf(sealed), 2, 39), TRangeError);
}

TEST(PathExists, AgreesWithTheRecursiveSearchOnRandomGrids) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> interior(2, 39);
  int solvable = 0;
  int unsolvable = 0;
  for (double chance : {0.0, 0.2, 0.3, 0.35, 0.4, 0.45, 0.5, 0.7}) {
    for (int i = 0; i < 150; ++i) {
      TWallGrid grid = RandomGrid(rng, chance);
      if (i % 10 == 0) grid.Set(39, 2, true);
      const TMaze maze = MazeOf(grid);
      for (int probe = 0; probe < 4; ++probe) {
        const int x = probe == 0 ? 2 : interior(rng);
        const int y = probe == 0 ? 39 : interior(rng);
        const bool expected = RecursivePathExists(maze, x, y);
        ASSERT_EQ(PathExists(maze, x, y), expected) << "chance " << chance << " grid " << i;
        (expected ? solvable : unsolvable)++;
      }
    }
  }
  // The sample must exercise both answers heavily.
  EXPECT_GT(solvable, 800);
  EXPECT_GT(unsolvable, 800);
}

// Counted by hand: every block walked, plus the step onto the exit.
TEST(FewestAdvances, CountsTheStepsOfAShortestWalkToTheExit) {
  TWallGrid zigzag = OpenField();
  for (int x = 2; x <= 39; ++x) {
    zigzag.Set(x, 35, x != 39);  // open only at the east end
    zigzag.Set(x, 30, x != 2);   // open only at the west end
  }
  TWallGrid cut = OpenField();
  cut.Set(39, 2, true);
  struct TCase {
    const char* name;
    TWallGrid grid;
    int x, y;
    std::optional<std::int32_t> expected;
  };
  const TCase cases[] = {
      {"open field, slot 1", OpenField(), 2, 39, 37 + 37 + 1},
      {"open field, slot 6", OpenField(), 7, 39, 32 + 37 + 1},
      {"next to the exit", OpenField(), 39, 2, 1},
      {"on the exit", OpenField(), 39, 1, 0},
      {"zigzag: east, back west, then up", zigzag, 2, 39, 3 + 37 + 5 + 37 + 1 + 28 + 37 + 1},
      {"exit cut off", cut, 2, 39, std::nullopt},
      {"from a wall", OpenField(), 1, 20, std::nullopt},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FewestAdvances(MazeOf(c.grid), c.x, c.y), c.expected) << c.name;
  }
}

// Drives a tracker and the oracle through the same random edits: opening only first (as carving
// does), then any mix of walls and openings, asking after each edit.
TEST(IncrementalTracker, AnswersLikeAFullSearchThroughAnyEdits) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> interior(2, 39);
  std::bernoulli_distribution coin(0.5);
  for (int round = 0; round < 60; ++round) {
    TWallGrid grid = RandomGrid(rng, round % 2 ? 0.95 : 0.6);
    TMaze maze = MazeOf(grid);
    TIncrementalTracker tracker;
    tracker.Begin(maze);
    std::pair<int, int> lastWall{0, 0};
    for (int step = 0; step < 1500; ++step) {
      int x = interior(rng);
      int y = interior(rng);
      const bool wall = step >= 600 && coin(rng);
      if (!wall && lastWall.first && coin(rng)) {
        std::tie(x, y) = lastWall;  // take back the last wall, as a saturation pass does
      }
      if (wall) {
        maze.SetWall(x, y);
        tracker.Walled(x, y);
        lastWall = {x, y};
      } else {
        maze.ClearBlock(x, y);
        tracker.Opened(x, y);
      }
      if (step % 3 == 0 || step >= 600) {
        ASSERT_EQ(tracker.PathExists(), RecursivePathExists(maze, 2, 39))
            << "round " << round << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace skitterun
