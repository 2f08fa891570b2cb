#include <gtest/gtest.h>

#include "maze/errors.h"
#include "maze/master_solver.h"
#include "maze/maze_generator.h"
#include "support/oracle.h"
#include "support/recording_painter.h"

namespace skitterun {
namespace {

using testing::RecursivePathExists;
using testing::TRecordingPainter;
using TKind = TRecordingPainter::TKind;

void ExpectLandmarks(const TMaze& maze, const std::string& where) {
  EXPECT_EQ(std::pair(maze.StartX(), maze.StartY()), std::pair(2, 39)) << where;
  EXPECT_EQ(std::pair(maze.ExitX(), maze.ExitY()), std::pair(39, 1)) << where;
  int borderWalls = 0;
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) {
      if ((x == 1 || x == MazeSize || y == 1 || y == MazeSize) && maze.Maze(x, y)) ++borderWalls;
    }
  }
  EXPECT_EQ(borderWalls, 155) << where;
  EXPECT_FALSE(maze.Maze(39, 1)) << where;
  EXPECT_FALSE(maze.Maze(39, 2)) << where;
  for (int x = 2; x <= 7; ++x) {
    EXPECT_FALSE(maze.Maze(x, 39)) << where << " start line " << x;
    EXPECT_TRUE(RecursivePathExists(maze, x, 39)) << where << " start block " << x;
  }
}

TEST(DensityTable, MapsEveryIndexAndRefusesOthers) {
  const std::tuple<int, const char*, int> rows[] = {
      {-3, "Dark Silly", 150}, {-2, "Dark Easy", 45},   {-1, "A Bit Dark", 28},
      {0, "Optimal Density", 19}, {1, "A Bit Light", 5}, {2, "Light Easy", 0}};
  TDensitySetting setting;
  EXPECT_EQ(setting.DensityIndex(), 0);
  EXPECT_EQ(setting.DensityWalls(), 19);
  for (auto [index, label, walls] : rows) {
    setting.SetDensityIndex(index);
    EXPECT_EQ(setting.DensityLabel(), label);
    EXPECT_EQ(setting.DensityWalls(), walls);
  }
  EXPECT_THROW(setting.SetDensityIndex(3), TRangeError);
  EXPECT_THROW(setting.SetDensityIndex(-4), TRangeError);
  EXPECT_EQ(setting.DensityIndex(), 2);  // a refused index leaves the setting alone
}

TEST(GenerateMaze, EveryDensityKeepsTheLandmarksAndASolution) {
  TRandom random;
  for (const TDensityLevel& level : DensityTable) {
    const int seeds = level.walls >= 100 ? 10 : 40;
    for (int seed = 1; seed <= seeds; ++seed) {
      TMaze maze;
      GenerateMaze(maze, random, level.walls, static_cast<std::uint64_t>(seed));
      ExpectLandmarks(maze, std::string(level.label) + " seed " + std::to_string(seed));
    }
  }
}

TEST(GenerateMaze, TheSameSeedGivesTheSameMazeAndMoreWallsGiveDarkerMazes) {
  TRandom random;
  TMaze a, b, c;
  GenerateMaze(a, random, 19, 1234);
  GenerateMaze(b, random, 19, 1234);
  GenerateMaze(c, random, 19, 1235);
  EXPECT_EQ(a.Grid(), b.Grid());
  EXPECT_NE(a.Grid(), c.Grid());

  const auto walls = [](const TMaze& maze) {
    int n = 0;
    for (int y = 2; y <= 39; ++y)
      for (int x = 2; x <= 39; ++x) n += maze.Maze(x, y);
    return n;
  };
  long light = 0, optimal = 0, dark = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    TMaze m;
    GenerateMaze(m, random, 0, seed);
    light += walls(m);
    GenerateMaze(m, random, 19, seed);
    optimal += walls(m);
    GenerateMaze(m, random, 150, seed);
    dark += walls(m);
  }
  EXPECT_LT(light, optimal);
  EXPECT_LT(optimal, dark);
}

// The fast tracker must not change a single draw: each maze equals the one the plain recursive
// search produces from the same seed.
TEST(GenerateMaze, TheIncrementalTrackerGivesTheMazesOfAFullSearch) {
  TRandom random;
  for (const TDensityLevel& level : DensityTable) {
    const int seeds = level.walls >= 100 ? 3 : 12;
    for (int seed = 100; seed < 100 + seeds; ++seed) {
      TMaze fast, plain;
      GenerateMaze(fast, random, level.walls, static_cast<std::uint64_t>(seed));
      TSearchTracker oracle(&RecursivePathExists);
      GenerateMaze(plain, random, level.walls, static_cast<std::uint64_t>(seed), oracle);
      ASSERT_EQ(fast.Grid(), plain.Grid()) << level.label << " seed " << seed;
    }
  }
}

// The paint log tells the whole story of a generation: replayed, it gives the final grid, and its
// phases show the order of steps and of draws.
TEST(GenerateMaze, PaintsEveryChangeInStepOrderWithRowFirstCarvingAndColumnFirstSaturation) {
  constexpr std::uint64_t seed = 99;
  TRecordingPainter painter;
  TMaze maze(painter);
  TRandom random;
  GenerateMaze(maze, random, 19, seed);
  const auto& calls = painter.calls;

  ASSERT_GT(calls.size(), 1600u + 13u + 2u);
  EXPECT_EQ(calls[0].kind, TKind::LiveSurface);
  EXPECT_EQ(calls[1].kind, TKind::Lounge);
  EXPECT_EQ(calls.back().kind, TKind::BoardImage);
  std::size_t i = 2;
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x, ++i) {
      ASSERT_EQ(calls[i], (TRecordingPainter::TCall{TKind::Block, x, y, true})) << i;
    }
  }
  const std::pair<int, int> opened[] = {{39, 1}, {39, 2}, {38, 2}, {37, 2}, {36, 2}, {35, 2},
                                        {34, 2}, {2, 39}, {3, 39}, {4, 39}, {5, 39}, {6, 39},
                                        {7, 39}};
  for (auto [x, y] : opened) {
    ASSERT_EQ(calls[i++], (TRecordingPainter::TCall{TKind::Block, x, y, false}));
  }

  // Replaying the draws: carving clears (column, row) with the row drawn first.
  TRandom replay(seed);
  TWallGrid rebuilt;
  for (std::size_t j = 2; j < calls.size() - 1; ++j) rebuilt.Set(calls[j].x, calls[j].y, calls[j].wall);
  EXPECT_EQ(rebuilt, maze.Grid());

  std::size_t carved = 0;
  while (!calls[i].wall) {
    const int row = replay.Rand(2, 39);
    const int column = replay.Rand(2, 39);
    ASSERT_EQ(std::pair(calls[i].x, calls[i].y), std::pair(column, row)) << "carve " << carved;
    ++i;
    ++carved;
  }
  EXPECT_GT(carved, 0u);
  // The first saturation wall: column drawn first, then row.
  const int x = replay.Rand(2, 39);
  const int y = replay.Rand(2, 39);
  EXPECT_EQ(std::pair(calls[i].x, calls[i].y), std::pair(x, y));
}

TEST(GenerateMaze, LightEasyPlacesNoWallAfterCarving) {
  TRecordingPainter painter;
  TMaze maze(painter);
  TRandom random;
  GenerateMaze(maze, random, 0, 5);
  const auto& calls = painter.calls;
  // Skip the live surface, the lounge and the 1,600 fill walls; nothing after them is a wall.
  for (std::size_t i = 2 + 1600; i + 1 < calls.size(); ++i) ASSERT_FALSE(calls[i].wall) << i;
}

// A saturation pass ends by taking back its cutting wall and reopening the start line: the walls
// each pass places inside the start line never survive it.
TEST(GenerateMaze, EachSaturationPassEndsWithTheCutWallAndTheStartLineOpened) {
  TRecordingPainter painter;
  TMaze maze(painter);
  TRandom random;
  GenerateMaze(maze, random, 5, 31);
  const auto& calls = painter.calls;
  int passes = 0;
  for (std::size_t i = 1; i + 6 < calls.size(); ++i) {
    if (calls[i].kind != TKind::Block || calls[i].wall || !calls[i - 1].wall) continue;
    if (i <= 2 + 1600) continue;  // the fill's last wall, then the exit opened
    // A clear right after a wall is the take-back of that same wall, then the six start blocks.
    EXPECT_EQ(std::pair(calls[i].x, calls[i].y), std::pair(calls[i - 1].x, calls[i - 1].y));
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(calls[i + 1 + static_cast<std::size_t>(k)],
                (TRecordingPainter::TCall{TKind::Block, 2 + k, 39, false}));
    }
    ++passes;
  }
  EXPECT_EQ(passes, 5);
}

}  // namespace
}  // namespace skitterun
