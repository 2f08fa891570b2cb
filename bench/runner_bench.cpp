// The race runner: races per second with the default lineup on one job and on every core, the
// decisions per second one job gets through with trivial brains (the runner's own cost), and the
// peak memory of a run as it grows from a thousand mazes to a hundred thousand.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "maze/maze_generator.h"
#include "race/brain_library.h"
#include "tools/race_job.h"
#include "tools/worker_pool.h"

extern char** environ;

namespace {

using namespace skitterun;

struct TRun {
  double seconds = 0;
  long peakKiB = 0;  // the largest process of the run: the runner or one of its workers
};

TRun RunRunner(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), RUNNER_PROGRAM);
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  TRun run;
  if (posix_spawn(&pid, RUNNER_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.seconds = 0;
  return run;
}

// Six copies of the spinner in a scratch folder.
class TSpinners {
 public:
  TSpinners() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "skitterun-spin-XXXXXX").string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      std::filesystem::copy_file(SPINNER_BRAIN, folder_ / BrainFileName(slot),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  ~TSpinners() { std::filesystem::remove_all(folder_); }
  std::string Path() const { return folder_.string(); }

 private:
  std::filesystem::path folder_;
};

// The default lineup on "Optimal Density" mazes: what a brain author's run costs.
void BM_RunnerRaces(benchmark::State& state) {
  const int jobs = state.range(0) > 0 ? static_cast<int>(state.range(0)) : CoreCount();
  const int races = 60 * jobs;
  for (auto _ : state) {
    const TRun run =
        RunRunner({"--brains", LINEUP_DIR, "--generate", std::to_string(races), "--seed", "1",
                   "--jobs", std::to_string(jobs), "--format", "csv", "--quiet"});
    if (run.seconds == 0) state.SkipWithError("the runner failed");
    state.SetIterationTime(run.seconds);
  }
  state.SetItemsProcessed(state.iterations() * races);
  state.counters["jobs"] = jobs;
}
BENCHMARK(BM_RunnerRaces)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Spinners never arrive, so a race is six decisions a turn for all its turns: one job's rate is
// the runner's cost per decision, brain calls through the library included.
void BM_RunnerDecisionsOneJob(benchmark::State& state) {
  const TSpinners spinners;
  constexpr int Races = 4;
  constexpr int Turns = 2000000;
  for (auto _ : state) {
    const TRun run =
        RunRunner({"--brains", spinners.Path(), "--generate", std::to_string(Races), "--seed", "1",
                   "--density", "2", "--max-turns", std::to_string(Turns), "--jobs", "1",
                   "--format", "csv", "--quiet"});
    if (run.seconds == 0) state.SkipWithError("the runner failed");
    state.SetIterationTime(run.seconds);
  }
  state.SetItemsProcessed(state.iterations() * Races * Turns * SlotCount);
}
BENCHMARK(BM_RunnerDecisionsOneJob)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same race in this process: the runner's watch on the brains and its observer, without
// processes, beside BM_RaceDecisions.
void BM_RaceJobDecisions(benchmark::State& state) {
  TBrainLineup lineup;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    lineup[static_cast<std::size_t>(slot - 1)] =
        std::make_unique<TLibraryBrain>(slot, SPINNER_BRAIN);
  }
  const TBrains brains = BrainPointers(lineup);
  TWorkerStatus status;
  TRaceJob job;
  job.maze = TMazeSource::Generated(1, 2);
  job.maxTurns = 200000;
  std::int64_t decisions = 0;
  for (auto _ : state) {
    ++job.race;
    const TRaceOutcome outcome = RunRaceJob(job, brains, status);
    for (const TSlotOutcome& s : outcome.bySlot)
      decisions += static_cast<std::int64_t>(s.decisions);
  }
  state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_RaceJobDecisions)->Unit(benchmark::kMillisecond);

// One-turn races on the quickest mazes, so that the run is all bookkeeping: the peak memory must
// not grow with the number of races.
void BM_RunnerMemory(benchmark::State& state) {
  const TSpinners spinners;
  const auto races = state.range(0);
  for (auto _ : state) {
    const TRun run = RunRunner({"--brains", spinners.Path(), "--generate", std::to_string(races),
                                "--seed", "1", "--density", "2", "--max-turns", "1", "--quiet"});
    if (run.seconds == 0) state.SkipWithError("the runner failed");
    state.SetIterationTime(run.seconds);
    state.counters["peak_rss_MiB"] = static_cast<double>(run.peakKiB) / 1024;
  }
  state.SetItemsProcessed(state.iterations() * races);
}
BENCHMARK(BM_RunnerMemory)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
