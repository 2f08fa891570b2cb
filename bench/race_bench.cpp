// Race turns: decisions per second with trivial in-process brains and no painting, and the cost of
// a turn with the sprites painted on the board image (the "Fast" speed leaves 50 ms per turn).
#include <benchmark/benchmark.h>

#include <array>

#include "draw/ant_drawer.h"
#include "maze/maze_generator.h"
#include "race/race.h"
#include "support/race_doubles.h"

namespace {

using namespace skitterun;
using namespace test;

struct TRaceBench {
  TRaceBench() {
    TRandom random;
    GenerateMaze(maze, random, 0, 3);  // open, so the bumpers roam without arriving soon
    for (int i = 0; i < 6; ++i) pointers[i] = &brains[i];
  }
  TMaze maze;
  std::array<TBumper, 6> brains;
  TBrains pointers{};
  TNullRaceWindow window;
};

void BM_RaceDecisions(benchmark::State& state) {
  TRaceBench b;
  TRace race(b.maze, NullAntPainter(), b.pointers, b.window);
  std::int64_t decisions = 0;
  for (auto _ : state) {
    race.StartOver(false);
    while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
    for (int turn = 0; turn < 10000 && race.WinnerCount < SlotCount; ++turn) {
      int racing = 0;
      for (const TAnt& ant : race.Racers) racing += !ant.Finished;
      race.DoTurn();
      decisions += racing;
    }
  }
  state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_RaceDecisions)->Unit(benchmark::kMillisecond);

void BM_PaintedTurn(benchmark::State& state) {
  TRaceBench b;
  TImageSurface mazeBox(BoardWidth, BoardImageHeight, true);
  TAntDrawer drawer(mazeBox);
  TRace race(b.maze, drawer, b.pointers, b.window);
  race.StartOver(false);
  while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
  for (auto _ : state) {
    if (race.WinnerCount == SlotCount) {
      state.PauseTiming();
      race.StartOver(true);
      while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
      state.ResumeTiming();
    }
    race.DoTurn();
  }
}
BENCHMARK(BM_PaintedTurn);

}  // namespace
