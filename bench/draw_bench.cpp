// Painting: one block on both surfaces, a whole redraw, an ant move (erase and draw).
#include <benchmark/benchmark.h>

#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "maze/maze_generator.h"

namespace {

using namespace skitterun;

struct TBench {
  TBench() {
    TRandom random;
    // The third argument is the wall level and the fourth the seed; the fixed seed gives each
    // benchmark here the same maze.
    GenerateMaze(maze, random, 19, 11);
  }
  TImageSurface mazeBox{BoardWidth, BoardImageHeight, true};
  TImageSurface live{BoardWidth, LiveSurfaceHeight, false};
  TMaze maze;
  // Members are built in declaration order, so the maze and both surfaces must stay above the
  // painter and the ants constructed from them.
  TBoardPainter painter{maze, mazeBox, live};
  TAntDrawer ants{mazeBox};
};

void BM_PaintBlock(benchmark::State& state) {
  TBench b;
  int i = 0;
  for (auto _ : state) {
    // Walks the blocks row by row, x and y both in 1..40: i = 41 gives (2, 2), and i = 1600 is
    // back at (1, 1).
    const int x = i % 40 + 1;
    const int y = i / 40 % 40 + 1;
    b.painter.PaintBlock(x, y, ++i & 1);
  }
  benchmark::DoNotOptimize(b.mazeBox.Pixels().constBits());
}
BENCHMARK(BM_PaintBlock);

void BM_RedrawMaze(benchmark::State& state) {
  TBench b;
  for (auto _ : state) b.painter.RedrawMaze();
  benchmark::DoNotOptimize(b.mazeBox.Pixels().constBits());
}
BENCHMARK(BM_RedrawMaze)->Unit(benchmark::kMicrosecond);

void BM_AntMove(benchmark::State& state) {
  TBench b;
  int i = 0;
  for (auto _ : state) {
    // From the second pass on, this erases the ant the previous pass drew at the same spot.
    b.ants.EraseCell(100, 100);
    b.ants.DrawAnt(100, 100, RacerColors[1], static_cast<TDirection>(i++ & 3));
  }
  benchmark::DoNotOptimize(b.mazeBox.Pixels().constBits());
}
BENCHMARK(BM_AntMove);

}  // namespace
