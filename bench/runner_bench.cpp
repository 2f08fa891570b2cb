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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/posix.h"
#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "plugin/brain_library.h"
#include "race/race.h"
#include "runner/league_results.h"
#include "runner/league_table.h"
#include "runner/lean_race.h"
#include "runner/race_job.h"
#include "runner/rating.h"
#include "runner/worker_pool.h"
#include "support/grids.h"

extern char** environ;

namespace {

using namespace skitterun;

struct TRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system, the program's and its reaped children's
  long ownKiB = -1;       // the runner process itself, read as it exits
  long treeKiB = -1;      // the largest of the runner and the workers it forked and reaped
};

// The memory figures only when `measured`: the runner is then started by the peak launcher, since a
// process started from this one would count this one's peak as its own.
TRun RunProgram(const std::string& program, std::vector<std::string> arguments,
                bool measured = false, const std::string& output = "/dev/null") {
  const std::string report =
      (std::filesystem::temp_directory_path() / ("skitterun-peak-" + std::to_string(getpid())))
          .string();
  arguments.insert(arguments.begin(), program);
  if (measured) arguments.insert(arguments.begin(), {PEAK_PROGRAM, report});
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  TRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto Seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.seconds = 0;
  if (measured) {
    std::ifstream figures(report);
    figures >> run.ownKiB >> run.treeKiB;
    std::filesystem::remove(report);
  }
  return run;
}

TRun RunRunner(std::vector<std::string> arguments, bool measured = false,
               const std::string& output = "/dev/null") {
  return RunProgram(RUNNER_PROGRAM, std::move(arguments), measured, output);
}

// The seconds `copies` runners started together take until the last of them has ended; 0 when
// one failed.
double RunnerCopiesSeconds(std::vector<std::string> arguments, int copies) {
  arguments.insert(arguments.begin(), RUNNER_PROGRAM);
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> started;
  for (int i = 0; i < copies; ++i) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
      started.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  bool failed = static_cast<int>(started.size()) != copies;
  for (const pid_t pid : started) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return failed ? 0 : seconds;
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

// The runner's start and end around nothing: what every run pays before its first race, beside a
// program that does nothing. The runner's pictures are drawn by a helper it starts only when a run
// makes one, so the GUI library is not part of it.
void BM_RunnerStart(benchmark::State& state) {
  std::vector<double> nothing;
  for (auto _ : state) {
    const TRun run = RunRunner({"--version"});
    const TRun yardstick = RunProgram("/bin/true", {});
    if (run.seconds == 0 || yardstick.seconds == 0) {
      state.SkipWithError("the runner or the yardstick failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    nothing.push_back(yardstick.seconds);
  }
  std::sort(nothing.begin(), nothing.end());
  state.counters["nothing_ms"] = nothing[nothing.size() / 2] * 1e3;
}
BENCHMARK(BM_RunnerStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Whole processes in one run: the runner racing the spinners through one long race on an open board
// against the plain loop's own program over the same six libraries, best of each. The ratio is the
// runner's rate as a share of the plain loop's, by the clock and by CPU time (which other work on
// the machine disturbs less).
void BM_RunnerAgainstPlainProcess(benchmark::State& state) {
  const TSpinners spinners;
  const std::string open = spinners.Path() + "/open.MAZ";
  SaveMaze(test::MazeOf(test::GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"})), open);
  constexpr int Turns = 10000000;
  std::vector<std::string> plain{std::to_string(Turns)};
  for (int slot = 1; slot <= SlotCount; ++slot)
    plain.push_back(spinners.Path() + "/" + BrainFileName(slot));
  double plainBest = 1e9;
  double runnerBest = 1e9;
  double plainCpuBest = 1e9;
  double runnerCpuBest = 1e9;
  for (auto _ : state) {
    const TRun yardstick = RunProgram(PLAIN_RACE_PROGRAM, plain);
    const TRun run =
        RunRunner({"--brains", spinners.Path(), "--maze", open, "--max-turns",
                   std::to_string(Turns), "--jobs", "1", "--format", "csv", "--quiet"});
    if (yardstick.seconds == 0 || run.seconds == 0) {
      state.SkipWithError("the runner or the plain loop failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    plainBest = std::min(plainBest, yardstick.seconds);
    runnerBest = std::min(runnerBest, run.seconds);
    plainCpuBest = std::min(plainCpuBest, yardstick.cpuSeconds);
    runnerCpuBest = std::min(runnerCpuBest, run.cpuSeconds);
  }
  constexpr double Decisions = double{Turns} * SlotCount;
  state.SetItemsProcessed(state.iterations() * std::int64_t{Turns} * SlotCount);
  state.counters["plain_per_s"] = Decisions / plainBest;
  state.counters["runner_per_s"] = Decisions / runnerBest;
  state.counters["ratio"] = plainBest / runnerBest;
  state.counters["cpu_ratio"] = plainCpuBest / runnerCpuBest;
}
BENCHMARK(BM_RunnerAgainstPlainProcess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Six spinner libraries and a maze, for the loops below.
struct TSpinnerRace {
  TSpinnerRace() {
    for (int slot = 1; slot <= SlotCount; ++slot) {
      lineup[static_cast<std::size_t>(slot - 1)] =
          std::make_unique<TLibraryBrain>(slot, SPINNER_BRAIN);
    }
    TRandom random;
    GenerateMaze(maze, random, DensityLevel(2).walls, 1);
  }
  TBrainLineup lineup;
  TMaze maze;
};

constexpr int LoopTurns = 200000;

// The yardstick for the runner's own loop: the least a race can do over the same six libraries, a
// plain loop that looks ahead, calls the brain and applies its answer, with no checks, no
// published status and no timed sample. Returns the decisions made.
std::int64_t PlainLoop(const TSpinnerRace& race) {
  using TEntry = unsigned char (*)();
  TEntry wall[SlotCount];
  TEntry open[SlotCount];
  for (std::size_t i = 0; i < SlotCount; ++i) {
    const auto& brain = static_cast<const TLibraryBrain&>(*race.lineup[i]);
    wall[i] = brain.FacingAWallEntry();
    open[i] = brain.NotFacingAWallEntry();
  }
  bool cells[MazeSize + 2][MazeSize + 2] = {};
  for (int x = 1; x <= MazeSize; ++x) {
    for (int y = 1; y <= MazeSize; ++y) cells[x][y] = race.maze.Maze(x, y);
  }
  static constexpr int Dx[4] = {0, 1, 0, -1};
  static constexpr int Dy[4] = {-1, 0, 1, 0};
  int x[SlotCount], y[SlotCount], heading[SlotCount];
  for (int i = 0; i < SlotCount; ++i) {
    x[i] = 2 + i;
    y[i] = 39;
    heading[i] = 0;
  }
  for (int turn = 0; turn < LoopTurns; ++turn) {
    for (int i = 0; i < SlotCount; ++i) {
      const int ax = x[i] + Dx[heading[i]];
      const int ay = y[i] + Dy[heading[i]];
      const bool facing = cells[ax][ay];
      const unsigned char answer = facing ? wall[i]() : open[i]();
      if (answer == 'L') {
        heading[i] = (heading[i] + 3) & 3;
      } else if (answer == 'R') {
        heading[i] = (heading[i] + 1) & 3;
      } else if (answer == 'A' && !facing) {
        x[i] = ax;
        y[i] = ay;
      }
    }
  }
  benchmark::DoNotOptimize(x);
  return std::int64_t{LoopTurns} * SlotCount;
}

// The runner's race loop as a worker runs it: published status, checked arithmetic, invalid
// answers counted, the timed sample.
std::int64_t LeanLoop(const TSpinnerRace& race, TWorkerStatus& status) {
  TRaceJob job;
  job.race = 1;
  job.maxTurns = LoopTurns;
  TRaceOutcome outcome;
  RunLeanRace(race.maze, BrainPointers(race.lineup), job, status, outcome);
  std::int64_t decisions = 0;
  for (const TSlotOutcome& s : outcome.bySlot) decisions += static_cast<std::int64_t>(s.decisions);
  return decisions;
}

void BM_PlainLoopDecisions(benchmark::State& state) {
  const TSpinnerRace race;
  std::int64_t decisions = 0;
  for (auto _ : state) decisions += PlainLoop(race);
  state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_PlainLoopDecisions)->Unit(benchmark::kMillisecond);

void BM_LeanLoopDecisions(benchmark::State& state) {
  const TSpinnerRace race;
  TWorkerStatus status;
  std::int64_t decisions = 0;
  for (auto _ : state) decisions += LeanLoop(race, status);
  state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_LeanLoopDecisions)->Unit(benchmark::kMillisecond);

// The window's race (TRace) over the same libraries, without painting: the reference the runner's
// loop is held to turn for turn.
void BM_WindowRaceDecisions(benchmark::State& state) {
  const TSpinnerRace race;
  TNullRaceWindow window;
  std::int64_t decisions = 0;
  for (auto _ : state) {
    TRace reference(race.maze, NullAntPainter(), BrainPointers(race.lineup), window);
    RunRace(reference, LoopTurns);
    decisions += std::int64_t{LoopTurns} * SlotCount;
  }
  state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_WindowRaceDecisions)->Unit(benchmark::kMillisecond);

// The runner's race in this process, as a worker runs it (published status, checked arithmetic,
// invalid answers counted, the timed sample), on the same libraries and maze as the plain loop.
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

// Races of one turn on the quickest mazes: all bookkeeping, maze, round trips and outputs, which
// workers fed several races ahead keep from waiting on the runner.
void BM_RunnerOneTurnRaces(benchmark::State& state) {
  const TSpinners spinners;
  const int jobs = state.range(0) > 0 ? static_cast<int>(state.range(0)) : CoreCount();
  const int races = 3000 * jobs;
  for (auto _ : state) {
    const TRun run = RunRunner({"--brains", spinners.Path(), "--generate", std::to_string(races),
                                "--seed", "1", "--density", "2", "--max-turns", "1", "--jobs",
                                std::to_string(jobs), "--format", "csv", "--quiet"});
    if (run.seconds == 0) state.SkipWithError("the runner failed");
    state.SetIterationTime(run.seconds);
  }
  state.SetItemsProcessed(state.iterations() * races);
  state.counters["jobs"] = jobs;
}
BENCHMARK(BM_RunnerOneTurnRaces)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The seconds `processes` forked processes take to get through the same fixed work each: what the
// machine gives CPU-bound processes as it gets busier.
double PlainProcessesSeconds(int processes, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      work();
      _exit(0);
    }
    if (pid > 0) children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A chain of multiplications: it needs nothing but its own core, however busy the others are.
void SpinArithmetic() {
  std::uint64_t x = 1;
  for (std::uint64_t n = 0; n < 400000000; ++n) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    benchmark::DoNotOptimize(x);
  }
}

// The mazes of `races` one-turn races, without a runner: the bulk of such a race's work.
void GenerateMazes(int races) {
  TMaze maze;
  TRandom random;
  for (int i = 0; i < races; ++i) GenerateMaze(maze, random, DensityLevel(2).walls, 1 + i);
  benchmark::DoNotOptimize(maze);
}

// One-turn races on one job and on every core, against plain processes on one core and on every
// core, in one run: the share of the machine's own scaling the runner keeps (1: all of it).
// Beside it, the same share once each run's start and end (a run of one race a job) is taken off
// its time, and the scaling of the very same work in plain processes: one runner racing in its
// own process against as many such runners as cores, side by side, and of the races' mazes alone
// generated in plain processes (a multiplication chain needs less of a core than a maze's
// generation, and scales better on a machine whose cores share more than they show). Each figure is
// the median of the iterations' own, each iteration timing every run once in turn: the speed this
// machine gives one core varies by a fifth from moment to moment, so one moment's figure decides
// little.
void BM_RunnerOneTurnScaling(benchmark::State& state) {
  const TSpinners spinners;
  const int cores = CoreCount();
  const auto arguments = [&](int races) {
    return std::vector<std::string>{
        "--brains", spinners.Path(), "--generate", std::to_string(races), "--seed",
        "1",        "--density",     "2",          "--max-turns",         "1",
        "--format", "csv",           "--quiet"};
  };
  const auto runnerSeconds = [&](int jobs, int races) {
    std::vector<std::string> words = arguments(races);
    words.insert(words.end(), {"--jobs", std::to_string(jobs)});
    return RunRunner(words).seconds;
  };
  constexpr int Races = 3000;  // a job
  std::vector<std::string> inProcess = arguments(Races);
  inProcess.push_back("--in-process");
  std::map<std::string, std::vector<double>> rounds;
  for (auto _ : state) {
    const double one = PlainProcessesSeconds(1, SpinArithmetic);
    const double all = PlainProcessesSeconds(cores, SpinArithmetic);
    const double mazesOne = PlainProcessesSeconds(1, [] { GenerateMazes(Races); });
    const double mazesAll = PlainProcessesSeconds(cores, [] { GenerateMazes(Races); });
    const double oneJob = runnerSeconds(1, Races);
    const double allJobs = runnerSeconds(cores, Races * cores);
    const double startOne = runnerSeconds(1, 1);
    const double startAll = runnerSeconds(cores, cores);
    const double sameOne = RunnerCopiesSeconds(inProcess, 1);
    const double sameAll = RunnerCopiesSeconds(inProcess, cores);
    if (oneJob == 0 || allJobs == 0 || startOne == 0 || startAll == 0 || sameOne == 0 ||
        sameAll == 0) {
      state.SkipWithError("the runner failed");
      return;
    }
    const double plain = cores * one / all;
    const double runner = cores * oneJob / allJobs;
    const double steady =
        cores * std::max(oneJob - startOne, 1e-6) / std::max(allJobs - startAll, 1e-6);
    const double same = cores * sameOne / sameAll;
    const double mazes = cores * mazesOne / mazesAll;
    const std::pair<const char*, double> figures[] = {
        {"races_per_s_1", Races / oneJob},
        {"races_per_s_all", Races * cores / allJobs},
        {"start_ms_1", startOne * 1e3},
        {"start_ms_all", startAll * 1e3},
        {"plain_scaling", plain},
        {"runner_scaling", runner},
        {"share_of_plain", runner / plain},
        {"runner_scaling_after_start", steady},
        {"share_of_plain_after_start", steady / plain},
        {"same_work_scaling", same},
        {"share_of_same_work", runner / same},
        {"maze_scaling", mazes},
        {"share_of_maze_scaling", runner / mazes}};
    for (const auto& [name, value] : figures) rounds[name].push_back(value);
  }
  for (auto& [name, values] : rounds) {
    std::sort(values.begin(), values.end());
    state.counters[name] = values[values.size() / 2];
  }
  state.counters["jobs"] = cores;
}
BENCHMARK(BM_RunnerOneTurnScaling)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// One-turn races on "Optimal Density" mazes through a worker's race job, in this process: the
// maze's generation and the race's own costs, per race.
void BM_OneTurnRaceOptimalDensity(benchmark::State& state) {
  const TSpinnerRace spinners;
  const TBrains brains = BrainPointers(spinners.lineup);
  TWorkerStatus status;
  TRaceJob job;
  job.maxTurns = 1;
  std::uint64_t seed = 0;
  for (auto _ : state) {
    ++job.race;
    job.maze = TMazeSource::Generated(++seed, 0);
    benchmark::DoNotOptimize(RunRaceJob(job, brains, status));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneTurnRaceOptimalDensity)->Unit(benchmark::kMicrosecond);

// The default lineup raced in this process as a worker races it: the share of the time its brains
// take, from their timed sample, against maze, search and race loop.
void BM_RaceJobBrainShare(benchmark::State& state) {
  const TBrainLineup lineup = BindBrains({LINEUP_DIR});
  const TBrains brains = BrainPointers(lineup);
  TWorkerStatus status;
  TRaceJob job;
  double brainSeconds = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      ++job.race;
      job.maze = TMazeSource::Generated(seed, 0);
      const TRaceOutcome outcome = RunRaceJob(job, brains, status);
      for (const TSlotOutcome& s : outcome.bySlot) {
        if (s.timedDecisions == 0) continue;
        brainSeconds += static_cast<double>(s.timedNanoseconds) /
                        static_cast<double>(s.timedDecisions) * static_cast<double>(s.decisions) /
                        1e9;
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * 20);
  state.counters["brain_share"] = brainSeconds / seconds;
}
BENCHMARK(BM_RaceJobBrainShare)->Unit(benchmark::kMillisecond);

// One-turn races on the quickest mazes, so that the run is all bookkeeping: the peak memory must
// not grow with the number of races. Reported for the runner itself and for the largest process of
// the run, the runner or one of its workers; the 100,000-race run fails if the runner's own peak
// has grown by more than a quarter (and a MiB) over the 1,000-race run measured before it.
void BM_RunnerMemory(benchmark::State& state) {
  static long thousandRacesKiB = 0;
  const TSpinners spinners;
  const auto races = state.range(0);
  TRun run;
  for (auto _ : state) {
    run = RunRunner({"--brains", spinners.Path(), "--generate", std::to_string(races), "--seed",
                     "1", "--density", "2", "--max-turns", "1", "--quiet"},
                    true);
    if (run.seconds == 0 || run.ownKiB < 0) {
      state.SkipWithError("the runner failed, or its peak could not be read");
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  state.SetItemsProcessed(state.iterations() * races);
  state.counters["runner_peak_MiB"] = static_cast<double>(run.ownKiB) / 1024;
  state.counters["tree_peak_MiB"] = static_cast<double>(run.treeKiB) / 1024;
  if (races == 1000) thousandRacesKiB = run.ownKiB;
  if (races == 100000 && thousandRacesKiB > 0 && run.ownKiB > thousandRacesKiB * 5 / 4 + 1024) {
    state.SkipWithError("the runner's peak grows with the number of races");
  }
}
BENCHMARK(BM_RunnerMemory)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The rating fit and its 200 resamples for a league of 100 brains on 1,000 mazes, the table whole:
// strengths that differ by brain, noise by course, a few courses not finished.
void BM_LeagueTable(benchmark::State& state) {
  const auto brains = static_cast<std::size_t>(state.range(0));
  const auto mazes = static_cast<std::uint64_t>(state.range(1));
  TLeagueHeader header;
  header.generate = mazes;
  header.seed = 1;
  for (std::size_t b = 0; b < brains; ++b)
    header.brains.push_back({"B" + std::to_string(1000 + b) + ".so", "B", "sha"});
  TLeagueResults results(header);
  std::uint64_t noise = 88172645463325252u;
  for (std::size_t b = 0; b < brains; ++b) {
    for (std::uint64_t maze = 0; maze < mazes; ++maze) {
      for (int start = 0; start < SlotCount; ++start) {
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        TCourseResult course;
        course.fewest = 100;
        course.arrived = noise % 20 != 0;
        course.turn = static_cast<std::int32_t>(100 + 3 * b + noise % 300);
        results.Set(b, maze, start, course);
      }
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(MakeLeagueTable(results, 1, Resamples));
  state.counters["brains"] = static_cast<double>(brains);
  state.counters["mazes"] = static_cast<double>(mazes);
}
BENCHMARK(BM_LeagueTable)->Args({100, 1000})->Unit(benchmark::kMillisecond)->Iterations(3);

// A class's league: the eight samples under 100 names, on generated mazes from all six start
// blocks, on every core; and the same league of 100 spinners held to one turn, which is nothing
// but the league's own work outside brain calls (binding, mazes, fewest advances, the workers'
// messages, the table): its processor time over the samples' is the share outside brain calls,
// less the race loop's few nanoseconds a decision. The runner's peak at 100 and 1,000 mazes: the
// workers' side stays the same, the table keeps some 12 bytes per brain and course and a byte per
// pair of brains and maze.
void BM_League100Brains(benchmark::State& state) {
  const auto mazes = state.range(0);
  const std::filesystem::path samples = std::filesystem::path(LINEUP_DIR) / "brains";
  const auto scratch = [&] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "skitterun-league-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()) ? pattern : "");
  };
  const std::filesystem::path folder = scratch();
  const std::filesystem::path spinners = scratch();
  const std::vector<std::string> names{"Jitterer", "CoinTosser", "LeftHand", "RightHand",
                                       "Mapper",   "Surveyor",   "Tremaux",  "NeuralAnt"};
  for (int i = 0; i < 100; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i) % names.size()];
    const std::string copy = name + "-" + std::to_string(i);
    std::filesystem::copy_file(samples / (name + ".so"), folder / (copy + ".so"));
    if (name == "NeuralAnt")
      std::filesystem::copy_file(samples / "NeuralAnt.net", folder / (copy + ".net"));
    std::filesystem::copy_file(SPINNER_BRAIN, spinners / ("Spinner-" + std::to_string(i) + ".so"));
  }
  const auto league = [&](const std::filesystem::path& brains, const char* maxTurns) {
    return RunRunner({"--league", brains.string(), "--generate", std::to_string(mazes), "--seed",
                      "1", "--max-turns", maxTurns, "--quiet"},
                     true);
  };
  TRun run;
  TRun bare;
  for (auto _ : state) {
    run = league(folder, "100000");
    bare = league(spinners, "1");
    if (run.seconds == 0 || run.ownKiB < 0 || bare.seconds == 0) {
      state.SkipWithError("the runner failed, or its peak could not be read");
      break;
    }
    state.SetIterationTime(run.seconds);
  }
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(spinners);
  state.SetItemsProcessed(state.iterations() * mazes * 100 * SlotCount);
  state.counters["cpu_s"] = run.cpuSeconds;
  state.counters["bare_s"] = bare.seconds;
  state.counters["bare_cpu_s"] = bare.cpuSeconds;
  state.counters["outside_brain_calls"] = bare.cpuSeconds / run.cpuSeconds;
  state.counters["runner_peak_MiB"] = static_cast<double>(run.ownKiB) / 1024;
  state.counters["tree_peak_MiB"] = static_cast<double>(run.treeKiB) / 1024;
}
BENCHMARK(BM_League100Brains)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
