/*
 * Builds a maze by opening random blocks until start and exit connect, then adding random walls
 * for as long as they stay connected. A tracker answers the connection question after each random
 * change, so it has to hear of every block changed after its Begin call. The seed is set before
 * the first draw, and the order of the draws decides which maze a seed gives.
 */
#include "maze_generator.h"

#include <string>

#include "base/errors.h"

namespace skitterun {

const TDensityLevel& DensityLevel(int index) {
  if (index < MinDensityIndex || index > MaxDensityIndex) {
    throw TRangeError("Range check error: density " + std::to_string(index) + " is not " +
                      std::to_string(MinDensityIndex) + ".." + std::to_string(MaxDensityIndex));
  }
  // Index -3 is at place 0 and index 0 at place 3.
  return DensityTable[static_cast<std::size_t>(index - MinDensityIndex)];
}

void TDensitySetting::SetDensityIndex(int index) {
  // The lookup throws for an index outside the table before index_ is assigned, so the earlier
  // choice survives.
  index_ = DensityLevel(index).index;
}

namespace {

// One body for both kinds of tracker: with the incremental one named, its inline answers need no
// virtual call.
template <class TTracker>
void Generate(TMaze& maze, TRandom& random, std::uint16_t densityWalls, std::uint64_t seed,
              TTracker& tracker) {
  constexpr int Lo = 2;
  constexpr int Hi = MazeSize - 1;
  TMazePainter& painter = maze.Painter();

  painter.ShowLiveSurface();
  painter.DrawWinnersLounge();
  maze.SetLandmarks();

  maze.WallAll();
  maze.ClearBlock(maze.ExitX(), maze.ExitY());
  for (int k = 0; k <= 5; ++k) {
    maze.ClearBlock(CheckedSub(maze.ExitX(), k), CheckedAdd(maze.ExitY(), 1));
  }
  const auto openStartLine = [&] {
    for (int k = 0; k <= 5; ++k) {
      maze.ClearBlock(CheckedAdd(maze.StartX(), k), maze.StartY());
      tracker.Opened(CheckedAdd(maze.StartX(), k), maze.StartY());
    }
  };
  // The tracker is not told of these blocks, because Begin comes later and is handed the maze with
  // them already open.
  for (int k = 0; k <= 5; ++k) maze.ClearBlock(CheckedAdd(maze.StartX(), k), maze.StartY());

  random.Seed(seed);
  tracker.Begin(maze);

  // Carving: the row is drawn first, the column second.
  do {
    // Separate statements fix the order of the two draws; swapping them would change the maze a
    // seed gives.
    const int row = random.Rand(Lo, Hi);
    const int column = random.Rand(Lo, Hi);
    maze.ClearBlock(column, row);
    tracker.Opened(column, row);
  } while (!tracker.PathExists());

  for (unsigned pass = 0; pass < densityWalls; ++pass) {
    // Saturation: here the column is drawn first, the row second.
    int x;
    int y;
    // Ends with x and y on the wall that cut the path, which is why they are declared outside the
    // loop. Opening that block again restores the connection the next pass starts from.
    do {
      x = random.Rand(Lo, Hi);
      y = random.Rand(Lo, Hi);
      maze.SetWall(x, y);
      tracker.Walled(x, y);
    } while (tracker.PathExists());
    maze.ClearBlock(x, y);
    tracker.Opened(x, y);
    openStartLine();
  }

  painter.ShowBoardImage();
}

}  // namespace

void GenerateMaze(TMaze& maze, TRandom& random, std::uint16_t densityWalls) {
  GenerateMaze(maze, random, densityWalls, ClockSeed());
}

void GenerateMaze(TMaze& maze, TRandom& random, std::uint16_t densityWalls, std::uint64_t seed) {
  TIncrementalTracker tracker;
  Generate(maze, random, densityWalls, seed, tracker);
}

void GenerateMaze(TMaze& maze, TRandom& random, std::uint16_t densityWalls, std::uint64_t seed,
                  TPathTracker& tracker) {
  Generate(maze, random, densityWalls, seed, tracker);
}

}  // namespace skitterun
