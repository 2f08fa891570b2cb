// Reachability, generation and the maze file. The recursive search runs beside the production code
// in the same run, so the ratio between them is measured on one machine at one time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "maze/master_solver.h"
#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "support/oracle.h"

namespace {

using namespace skitterun;

constexpr int Seeds = 16;

// Density index from the benchmark argument: -3..2.
const TDensityLevel& LevelOf(const benchmark::State& state) {
  return DensityLevel(static_cast<int>(state.range(0)));
}

std::vector<TMaze> Mazes(const TDensityLevel& level) {
  std::vector<TMaze> mazes(Seeds);
  TRandom random;
  for (int i = 0; i < Seeds; ++i) GenerateMaze(mazes[i], random, level.walls, 1000 + i);
  return mazes;
}

template <bool (*Search)(const TMaze&, int, int)>
void BM_PathExists(benchmark::State& state) {
  const std::vector<TMaze> mazes = Mazes(LevelOf(state));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Search(mazes[i++ % Seeds], 2, 39));
  }
  state.SetLabel(std::string(LevelOf(state).label));
}
BENCHMARK(BM_PathExists<&PathExists>)->Name("PathExists")->DenseRange(-3, 2);
BENCHMARK(BM_PathExists<&test::RecursivePathExists>)
    ->Name("PathExists_Recursive")
    ->DenseRange(-3, 2);

// Headless generation with the incremental tracker or with the plain recursive search on every
// question. Both sides also check that a seed gives them the same maze.
template <bool Recursive>
void BM_GenerateMaze(benchmark::State& state) {
  const TDensityLevel& level = LevelOf(state);
  TRandom random;
  {
    TMaze fast, plain;
    GenerateMaze(fast, random, level.walls, 7);
    TSearchTracker oracle(&test::RecursivePathExists);
    GenerateMaze(plain, random, level.walls, 7, oracle);
    if (!(fast.Grid() == plain.Grid()))
      state.SkipWithError("the two searches made different mazes");
  }
  TMaze maze;
  std::uint64_t seed = 0;
  for (auto _ : state) {
    if constexpr (Recursive) {
      TSearchTracker tracker(&test::RecursivePathExists);
      GenerateMaze(maze, random, level.walls, seed++, tracker);
    } else {
      GenerateMaze(maze, random, level.walls, seed++);
    }
    benchmark::DoNotOptimize(maze.Grid());
  }
  state.SetLabel(std::string(level.label));
}
BENCHMARK(BM_GenerateMaze<false>)
    ->Name("GenerateMaze")
    ->DenseRange(-3, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateMaze<true>)
    ->Name("GenerateMaze_Recursive")
    ->DenseRange(-3, 2)
    ->Unit(benchmark::kMillisecond);

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

void BM_SaveMaze(benchmark::State& state) {
  TMaze maze = Mazes(DensityLevel(0))[0];
  const std::string path = TempPath("skitterun-bench-save.MAZ");
  for (auto _ : state) SaveMaze(maze, path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveMaze)->Unit(benchmark::kMicrosecond);

void BM_LoadMaze(benchmark::State& state) {
  TMaze maze = Mazes(DensityLevel(0))[0];
  const std::string path = TempPath("skitterun-bench-load.MAZ");
  SaveMaze(maze, path);
  for (auto _ : state) LoadMaze(maze, path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadMaze)->Unit(benchmark::kMicrosecond);

// A 1 GiB first line (a sparse file, so it costs no disk): reading it must stay in bounded memory.
void BM_LoadMaze_1GiBLine(benchmark::State& state) {
  const std::string path = TempPath("skitterun-bench-long.MAZ");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, 1ll << 30) != 0) {
    state.SkipWithError("cannot create the sparse file");
    return;
  }
  ::close(fd);
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) benchmark::DoNotOptimize(ReadMazeFile(path));
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) << 30);
  state.counters["peak_rss_MiB"] = static_cast<double>(after.ru_maxrss) / 1024.0;
  state.counters["rss_growth_KiB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadMaze_1GiBLine)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
