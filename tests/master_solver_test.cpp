#include "maze/master_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include "base/errors.h"
#include "support/grids.h"
#include "support/oracle.h"

namespace skitterun {
namespace {

using namespace test;

TWallGrid OpenField() {
  return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
}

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

// One search from the exit must say of every block what a search from that block says: random
// grids, some with the exit cut off, and the hand-counted cases above.
TEST(ExitDistances, AgreeWithFewestAdvancesOnEveryBlock) {
  std::mt19937 rng(23);
  for (int round = 0; round < 12; ++round) {
    const TMaze maze = MazeOf(RandomGrid(rng, round % 3 ? 0.7 : 0.45));
    const TExitDistances distances(maze);
    for (int y = 1; y <= MazeSize; ++y) {
      for (int x = 1; x <= MazeSize; ++x) {
        const bool interior = x > 1 && x < MazeSize && y > 1 && y < MazeSize;
        if (!interior && !maze.IsExit(x, y)) {
          EXPECT_EQ(distances.From(x, y), std::nullopt) << x << "," << y;
          continue;
        }
        ASSERT_EQ(distances.From(x, y), FewestAdvances(maze, x, y))
            << "round " << round << " at " << x << "," << y;
      }
    }
  }
  EXPECT_THROW(TExitDistances(MazeOf(OpenField())).From(0, 3), TRangeError);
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

// What the tracker relies on between questions: its path is a chain of edge-adjacent open interior
// blocks from the start to the exit's neighbour, none twice.
::testing::AssertionResult IsOpenChainToTheExit(const TMaze& maze,
                                                const std::vector<std::pair<int, int>>& path) {
  if (path.empty()) return ::testing::AssertionFailure() << "no path";
  if (path.front() != std::pair(maze.StartX(), maze.StartY()))
    return ::testing::AssertionFailure() << "does not begin at the start";
  const auto [lx, ly] = path.back();
  if (std::abs(lx - maze.ExitX()) + std::abs(ly - maze.ExitY()) != 1)
    return ::testing::AssertionFailure() << "does not end beside the exit";
  std::vector<bool> seen(MazeSize * MazeSize);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto [x, y] = path[i];
    if (x < 2 || x > 39 || y < 2 || y > 39 || maze.Maze(x, y))
      return ::testing::AssertionFailure() << "block " << i << " (" << x << ", " << y << ") closed";
    const auto index = static_cast<std::size_t>((y - 1) * MazeSize + (x - 1));
    if (seen[index]) return ::testing::AssertionFailure() << "block " << i << " twice";
    seen[index] = true;
    if (i > 0 && std::abs(x - path[i - 1].first) + std::abs(y - path[i - 1].second) != 1)
      return ::testing::AssertionFailure() << "gap before block " << i;
  }
  return ::testing::AssertionSuccess();
}

// Walls come in bursts too, so that several land on the path before a question.
TEST(IncrementalTracker, KeepsAnOpenChainToTheExitThroughBurstsOfWalls) {
  std::mt19937 rng(91);
  std::uniform_int_distribution<int> interior(2, 39);
  std::uniform_int_distribution<int> burst(1, 6);
  int cuts = 0;
  int multiCuts = 0;
  for (int round = 0; round < 25; ++round) {
    TMaze maze = MazeOf(RandomGrid(rng, 0.2));
    TIncrementalTracker tracker;
    tracker.Begin(maze);
    std::vector<std::pair<int, int>> placed;
    for (int step = 0; step < 200; ++step) {
      const int walls = burst(rng);
      const auto before = tracker.KnownPath();
      int onPath = 0;
      for (int k = 0; k < walls; ++k) {
        const int x = interior(rng);
        const int y = interior(rng);
        onPath += std::find(before.begin(), before.end(), std::pair(x, y)) != before.end() &&
                  !maze.Maze(x, y);
        maze.SetWall(x, y);
        tracker.Walled(x, y);
        placed.emplace_back(x, y);
      }
      const bool expected = RecursivePathExists(maze, 2, 39);
      ASSERT_EQ(tracker.PathExists(), expected) << "round " << round << " step " << step;
      if (expected) {
        ASSERT_TRUE(IsOpenChainToTheExit(maze, tracker.KnownPath()))
            << "round " << round << " step " << step;
      } else {
        ++cuts;
      }
      multiCuts += onPath > 1;
      // Take some walls back, the latest first as a saturation pass does, or one at random.
      while (!placed.empty() && (!expected || step % 3 == 0)) {
        const std::size_t i = step % 2 ? placed.size() - 1 : rng() % placed.size();
        const auto [x, y] = placed[i];
        placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(i));
        maze.ClearBlock(x, y);
        tracker.Opened(x, y);
        if (RecursivePathExists(maze, 2, 39)) break;
      }
      ASSERT_EQ(tracker.PathExists(), RecursivePathExists(maze, 2, 39))
          << "round " << round << " step " << step << " after reopening";
    }
  }
  EXPECT_GT(cuts, 600);
  EXPECT_GT(multiCuts, 50);
}

// A corridor: east along row 39 to column 20, north up it to row 2, east along row 2 to the exit.
// Every block of it lies on every path, until a loop around (20, 20) through column 21 is opened.
TEST(IncrementalTracker, AnswersCutsMendsAndForgottenBridgesInACorridor) {
  TWallGrid corridor = GridFromRows({});
  for (int y = 2; y <= 39; ++y)
    for (int x = 2; x <= 39; ++x) corridor.Set(x, y, true);
  for (int x = 2; x <= 20; ++x) corridor.Set(x, 39, false);
  for (int y = 2; y <= 39; ++y) corridor.Set(20, y, false);
  for (int x = 20; x <= 39; ++x) corridor.Set(x, 2, false);
  TMaze maze = MazeOf(corridor);
  TIncrementalTracker tracker;
  tracker.Begin(maze);

  struct TStep {
    const char* what;
    bool wall;
    int x, y;
    bool expected;
  };
  const TStep steps[] = {
      {"a first wall off the corridor ends carving", true, 30, 30, true},
      {"the corridor cut in the middle", true, 20, 20, false},
      {"and reopened", false, 20, 20, true},
      {"cut again where it cut before", true, 20, 20, false},
      {"reopened again", false, 20, 20, true},
      {"the start walled", true, 2, 39, false},
      {"the start reopened", false, 2, 39, true},
      {"the exit's neighbour walled", true, 39, 2, false},
      {"the exit's neighbour reopened", false, 39, 2, true},
      {"two cuts at once", true, 20, 30, false},
      {"the second of them", true, 20, 10, false},
      {"one of the two reopened", false, 20, 30, false},
      {"the other reopened", false, 20, 10, true},
      {"the loop around (20, 20) opened, one block", false, 21, 19, true},
      {"second block", false, 21, 20, true},
      {"third block", false, 21, 21, true},
      {"what was a bridge now has a way round", true, 20, 20, true},
      {"and the way round cut too", true, 21, 20, false},
      {"the way round reopened", false, 21, 20, true},
  };
  for (const TStep& step : steps) {
    if (step.wall) {
      maze.SetWall(step.x, step.y);
      tracker.Walled(step.x, step.y);
    } else {
      maze.ClearBlock(step.x, step.y);
      tracker.Opened(step.x, step.y);
    }
    ASSERT_EQ(RecursivePathExists(maze, 2, 39), step.expected) << step.what;
    EXPECT_EQ(tracker.PathExists(), step.expected) << step.what;
    if (step.expected) {
      EXPECT_TRUE(IsOpenChainToTheExit(maze, tracker.KnownPath())) << step.what;
    }
  }
  const auto path = tracker.KnownPath();
  EXPECT_EQ(std::count(path.begin(), path.end(), std::pair(20, 20)), 0);
}

// A tracker kept for many questions: its marks wrap around and must start afresh.
TEST(IncrementalTracker, StaysRightAfterTensOfThousandsOfRepairs) {
  TMaze maze = MazeOf(OpenField());
  TIncrementalTracker tracker;
  tracker.Begin(maze);
  maze.SetWall(20, 20);
  tracker.Walled(20, 20);
  ASSERT_TRUE(tracker.PathExists());
  for (int i = 0; i < 70000; ++i) {
    // Wall a block in the middle of the path (mended around it), then open it again.
    const auto path = tracker.KnownPath();
    ASSERT_GT(path.size(), 2u) << i;
    const auto [x, y] = path[path.size() / 2];
    maze.SetWall(x, y);
    tracker.Walled(x, y);
    ASSERT_TRUE(tracker.PathExists()) << i;
    maze.ClearBlock(x, y);
    tracker.Opened(x, y);
    ASSERT_TRUE(IsOpenChainToTheExit(maze, tracker.KnownPath())) << i;
  }
  // Cutting still answers: a row of walls across the field, then the gap left in it.
  for (int x = 2; x <= 38; ++x) {
    maze.SetWall(x, 20);
    tracker.Walled(x, 20);
    ASSERT_TRUE(tracker.PathExists()) << x;
  }
  maze.SetWall(39, 20);
  tracker.Walled(39, 20);
  EXPECT_FALSE(tracker.PathExists());
  maze.ClearBlock(39, 20);
  tracker.Opened(39, 20);
  EXPECT_TRUE(tracker.PathExists());
}

// With the exit sealed off a search floods everything it can reach, the hole in the border too.
TEST(IncrementalTracker, AnOpenBorderBlockMetBySearchingRaises) {
  TWallGrid grid = OpenField();
  grid.Set(1, 20, false);
  TMaze maze = MazeOf(grid);
  TIncrementalTracker tracker;
  tracker.Begin(maze);
  maze.SetWall(30, 30);
  tracker.Walled(30, 30);
  ASSERT_TRUE(tracker.PathExists());
  maze.SetWall(39, 2);
  tracker.Walled(39, 2);
  EXPECT_THROW(tracker.PathExists(), TRangeError);
  EXPECT_THROW(tracker.Walled(0, 5), TRangeError);
  EXPECT_THROW(tracker.Opened(41, 5), TRangeError);
}

}  // namespace
}  // namespace skitterun
