/*
 * Runs the maze generator with a wall count and a seed and judges the result by the finished grid
 * and by the painter's call log. The grid tests check landmarks, a path to the exit, repeatability
 * and the effect of more walls. The log tests give TMaze a TRecordingPainter and read its calls by
 * position: two opening calls, 1,600 fill walls, 13 opened blocks, then carving, saturation and a
 * closing board image. A step added or moved in the generator therefore shifts these positions and
 * changes the recorded hashes.
 */
#include "maze/maze_generator.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "maze/master_solver.h"
#include "support/oracle.h"
#include "support/recording_painter.h"

namespace skitterun {
namespace {

using namespace test;
using TKind = TRecordingPainter::TKind;

// Holds for a generated maze of any density or seed. The checks are EXPECTs, so one bad maze
// reports all its broken landmarks, each tagged with `where`.
void ExpectLandmarks(const TMaze& maze, const std::string& where) {
  EXPECT_EQ(std::pair(maze.StartX(), maze.StartY()), std::pair(2, 39)) << where;
  EXPECT_EQ(std::pair(maze.ExitX(), maze.ExitY()), std::pair(39, 1)) << where;
  int borderWalls = 0;
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) {
      // A corner meets two of these conditions but counts once, so a 40 by 40 border has 4 * 39 =
      // 156 blocks. The exit at (39, 1) is its one opening, which leaves the 155 expected below.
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
      {-3, "Dark Silly", 150},    {-2, "Dark Easy", 45}, {-1, "A Bit Dark", 28},
      {0, "Optimal Density", 19}, {1, "A Bit Light", 5}, {2, "Light Easy", 0}};
  TDensitySetting setting;
  EXPECT_EQ(setting.DensityIndex(), 0);
  EXPECT_EQ(setting.DensityWalls(), 19);
  for (auto [index, label, walls] : rows) {
    setting.SetDensityIndex(index);
    EXPECT_EQ(setting.DensityLabel(), label);
    EXPECT_EQ(setting.DensityWalls(), walls);
  }
  // 3 and -4 lie just past the ends of the range -3 to 2. The loop left the setting at its last
  // row, index 2.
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
  // The calls share this one generator object, so the equality of a and b also shows that the seed
  // argument decides the draws, not the state an earlier call left behind.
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
  // Totals over ten seeds are compared, so a single seed whose darker maze holds fewer walls does
  // not fail the test.
  long light = 0, optimal = 0, dark = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    TMaze m;
    // m is reused for the three densities without a reset, which works because a generation first
    // fills the whole grid with walls.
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
      // The oracle answers with the plain recursive search and is built anew for each maze,
      // replacing the tracker that the four-argument call uses. Only final grids are compared
      // here; the recorded logs below pin the painting order.
      TSearchTracker oracle(&RecursivePathExists);
      GenerateMaze(plain, random, level.walls, static_cast<std::uint64_t>(seed), oracle);
      ASSERT_EQ(fast.Grid(), plain.Grid()) << level.label << " seed " << seed;
    }
  }
}

// Mazes as they came out of the generator when these were recorded: every wall and every painting
// call, in order. Any change to the draws, their order or the steps shows up here, whatever tracker
// answers the reachability questions.
TEST(GenerateMaze, GivesTheRecordedMazeAndPaintLogForEachSeed) {
  // Feeds a value in byte by byte, lowest first, using shifts so that the machine's byte order has
  // no effect. All eight bytes go in even for small values: a wall, 1, is mixed as 01 and then
  // seven zero bytes. Another width or order would invalidate the recorded hashes.
  const auto mix = [](std::uint64_t hash, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (value >> (8 * i)) & 0xff;
      hash *= 0x100000001b3u;  // FNV-1a
    }
    return hash;
  };
  // density is the table index, which DensityLevel turns into a wall count below. calls counts the
  // whole log, including the calls that paint no block.
  struct TCase {
    int density;
    std::uint64_t seed;
    std::uint64_t gridHash;
    std::size_t calls;
    std::uint64_t callHash;
  };
  // Six seeds for each of the six densities. 1718000000123 needs more than 32 bits, so a seed
  // narrowed on its way to the draws shows up here.
  const TCase cases[] = {
      {-3, 1u, 0xc91ec08fa69006e4u, 6172u, 0x249e09bd86927b33u},
      {-3, 2u, 0x4b1c9c4ef313f3e4u, 7242u, 0x75a981404894405du},
      {-3, 99u, 0xa641a3704dcde325u, 6389u, 0x083adaeb7229c83au},
      {-3, 1234u, 0x434c681260571ba4u, 6589u, 0xa97262dfc3e5057eu},
      {-3, 86399999u, 0x9f1e6214e7c7eaa5u, 6516u, 0x2d0622cbe153e6f6u},
      {-3, 1718000000123u, 0x1b5323e0cdedfe64u, 6402u, 0xf1d5ea5038dfed26u},
      {-2, 1u, 0x87e12ca5d1a255e5u, 3941u, 0xe096830b2d8366bcu},
      {-2, 2u, 0x5d01115a942ef684u, 4376u, 0xfa14cacaf2d802a1u},
      {-2, 99u, 0x81e7d2d8f073e344u, 3984u, 0x0bbc9e60d64dfd67u},
      {-2, 1234u, 0xb70ce91bd7fc30c4u, 4532u, 0xfe1bd85ebdf0e667u},
      {-2, 86399999u, 0x18e653983a8ffda5u, 4086u, 0xd4b1bce1a25f53adu},
      {-2, 1718000000123u, 0x41b260dc181d7bc4u, 4345u, 0x7488273f265e90d3u},
      {-1, 1u, 0xaddff11e4fe12f05u, 3609u, 0xda345502ea2f1ed0u},
      {-1, 2u, 0x0111dad127875405u, 3810u, 0x33a8884ce7df6155u},
      {-1, 99u, 0xff86d8816e8e60e5u, 3663u, 0x484734447185c85fu},
      {-1, 1234u, 0xcdf73ef149364e44u, 4154u, 0x78283b3c6f1fb306u},
      {-1, 86399999u, 0x2f5b29284cbaa405u, 3758u, 0x2818c80b8623e12eu},
      {-1, 1718000000123u, 0x68ca325000c9e724u, 4007u, 0x05ab838deb069860u},
      {0, 1u, 0x07f4a5793960f184u, 3399u, 0x7fded9bbfcb7b5d2u},
      {0, 2u, 0xe0ad1eb730a41ee4u, 3646u, 0x982002a3f7483bc2u},
      {0, 99u, 0xdfed5883e7bc5965u, 3462u, 0xb72ea9be82db19ffu},
      {0, 1234u, 0x4e04dfe674e14165u, 3900u, 0xe27a247c84605b72u},
      {0, 86399999u, 0x186d7fc75c1b3544u, 3566u, 0xfe12a3844fdfd8b0u},
      {0, 1718000000123u, 0x20b2c02840a9c524u, 3788u, 0xced41187c9ee1b22u},
      {1, 1u, 0x0d167e7b5e6df3c5u, 2987u, 0x616c1cafcd7183aeu},
      {1, 2u, 0xfcf156afcba00c44u, 3166u, 0xbbe38788b6b289d7u},
      {1, 99u, 0xf207c81b4df31665u, 3149u, 0xb8b097fcd0a27fb5u},
      {1, 1234u, 0x6a08365c34223fc5u, 3539u, 0xe99c134f17061a27u},
      {1, 86399999u, 0xc6c7413ba20894c5u, 3275u, 0x09ab155be1731826u},
      {1, 1718000000123u, 0xde8cc8b18fce1045u, 3363u, 0x5570a420b25b7aeau},
      {2, 1u, 0x135a4fce32c1af65u, 2851u, 0xfce5cfcb1421d7c2u},
      {2, 2u, 0x1b4cd63c0d1c6ec5u, 2921u, 0xe4374625be2b1dd0u},
      {2, 99u, 0x28aeb6b6bf8a2c85u, 2944u, 0x31d656db018d42c4u},
      {2, 1234u, 0x092197c1cf993b65u, 3296u, 0x08dca3aab98371a2u},
      {2, 86399999u, 0xc887001e66027cc5u, 3018u, 0xd5aa1e62a87dfaabu},
      {2, 1718000000123u, 0x8a0546fe1565a1a5u, 3097u, 0xf6758fe4a57b71a1u},
  };
  TRandom random;
  for (const TCase& c : cases) {
    TRecordingPainter painter;
    TMaze maze(painter);
    GenerateMaze(maze, random, DensityLevel(c.density).walls, c.seed);
    std::uint64_t grid = 0xcbf29ce484222325u;
    for (int y = 1; y <= MazeSize; ++y) {
      for (int x = 1; x <= MazeSize; ++x) grid = mix(grid, maze.Maze(x, y));
    }
    std::uint64_t log = 0xcbf29ce484222325u;
    for (const TRecordingPainter::TCall& call : painter.calls) {
      // Each field has its own byte, so different block calls cannot pack to the same number: a
      // wall painted at (5, 7) has 0x050701 in its low three bytes. Coordinates up to 40 fit.
      log = mix(log, static_cast<std::uint64_t>(call.kind) << 24 |
                         static_cast<std::uint64_t>(call.x) << 16 |
                         static_cast<std::uint64_t>(call.y) << 8 |
                         static_cast<std::uint64_t>(call.wall));
    }
    const std::string where =
        "density " + std::to_string(c.density) + " seed " + std::to_string(c.seed);
    EXPECT_EQ(grid, c.gridHash) << where;
    EXPECT_EQ(painter.calls.size(), c.calls) << where;
    EXPECT_EQ(log, c.callHash) << where;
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

  // Guards the indexing below: the opening calls, the fill and the 13 opened blocks take positions
  // 0 to 1614, so calls[1615], where carving is first read, must exist.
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
  const std::pair<int, int> opened[] = {{39, 1}, {39, 2}, {38, 2}, {37, 2}, {36, 2},
                                        {35, 2}, {34, 2}, {2, 39}, {3, 39}, {4, 39},
                                        {5, 39}, {6, 39}, {7, 39}};
  for (auto [x, y] : opened) {
    ASSERT_EQ(calls[i++], (TRecordingPainter::TCall{TKind::Block, x, y, false}));
  }

  // Replaying the draws: carving clears (column, row) with the row drawn first.
  TRandom replay(seed);
  // Replays the block changes onto a second grid, without the two opening calls and the final
  // board image. The fill sets all 1,600 blocks, so what rebuilt held at first does not matter.
  TWallGrid rebuilt;
  for (std::size_t j = 2; j < calls.size() - 1; ++j)
    rebuilt.Set(calls[j].x, calls[j].y, calls[j].wall);
  EXPECT_EQ(rebuilt, maze.Grid());

  std::size_t carved = 0;
  // Each pair of draws must match one call, so a draw that lands on an open block has to be
  // painted too. Draws of 5 then 9 clear (9, 5). The wall that ends the loop uses no draw here, so
  // the next two values belong to saturation.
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
  // A wall count of 0 leaves no saturation pass to place a wall after carving.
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
    // Looks for a block cleared directly after a wall was placed, the pair that marks the end of a
    // pass. The loop bounds keep calls[i - 1] and the six calls after i inside the log.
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
  // The wall count given to GenerateMaze comes out as the number of passes: 5 gives five.
  EXPECT_EQ(passes, 5);
}

}  // namespace
}  // namespace skitterun
