// Brains that turn on the worker they run in: what they do costs their own race, or stops the run
// naming them when they do it as they load, and nothing they start outlives the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "runner/race_job.h"
#include "runner/runner_support.h"
#include "runner/worker_pool.h"
#include "sandbox/sandbox.h"

namespace skitterun {
namespace {

using namespace std::chrono_literals;
using namespace test;

// Five Left Hands and `brain` in `slot`.
void FillWith(const TBrainFolder& lineup, int slot, const std::filesystem::path& brain) {
  std::vector<std::filesystem::path> brains(SlotCount, SampleBrain("LeftHand"));
  brains[static_cast<std::size_t>(slot - 1)] = brain;
  test::FillLineup(lineup, brains);
}

struct TPipedRun {
  int status = -1;
  std::string output;  // standard output and standard error as they came
  bool ended = false;  // the pipe reached its end within the guard
  double seconds = 0;  // until the pipe's end
};

// skitterun-race with both its outputs into one pipe, read to its end as `... 2>&1 | cat` would:
// the end comes only when no process holds the pipe any more.
TPipedRun RunPiped(const std::vector<std::string>& arguments, std::chrono::seconds guard) {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  std::vector<std::string> words{RUNNER_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, RUNNER_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  TPipedRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << RUNNER_PROGRAM;
    close(ends[0]);
    return run;
  }
  const auto until = started + guard;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd readable{ends[0], POLLIN, 0};
    if (left <= 0ms || poll(&readable, 1, static_cast<int>(left.count())) == 0) break;
    char chunk[4096];
    const ssize_t got = read(ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      run.ended = true;
      break;
    }
    run.output.append(chunk, static_cast<std::size_t>(got));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  close(ends[0]);
  if (!run.ended) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// A child a brain starts, asleep for five minutes, neither holds the run's output open nor
// outlives it: not when it stays in its worker's process group, not when it runs another program,
// not when it leaves the group and the session as a daemon does.
TEST(HostileBrains, NothingABrainStartsOutlivesTheRun) {
  // Whatever the runner leaves behind is handed here when it ends, to be seen and killed.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const char* forker : {"Forker", "ExecForker", "EscapingForker"}) {
    const TBrainFolder lineup;
    FillWith(lineup, 2, TestBrain(forker));
    const TPipedRun run = RunPiped({"--brains", lineup.Path().string(), "--generate", "4", "--seed",
                                    "1", "--max-turns", "50", "--jobs", "2", "--format", "csv"},
                                   60s);
    EXPECT_TRUE(run.ended) << forker << ": the output still open after " << run.seconds << " s";
    EXPECT_EQ(run.status, 0) << forker << "\n" << run.output;
    const auto rows = CsvRows(run.output);
    ASSERT_EQ(rows.size(), 4u * SlotCount) << forker << "\n" << run.output;
    for (const auto& row : rows)
      EXPECT_EQ(test::Column(row, "crash"), "") << forker << ": a brain faulted";
    const std::vector<pid_t> survivors = ChildProcesses();
    EXPECT_TRUE(survivors.empty()) << forker << ": " << survivors.size() << " processes survived";
    for (const pid_t pid : survivors) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

// A runner killed outright cannot kill anything itself: its workers die of their parent's death,
// and each worker's watchdog takes what the worker's brains started along (a process that left the
// worker's group and session is out of reach, as docs/RUNNER.md says).
TEST(HostileBrains, WhatABrainStartedInItsWorkersGroupDiesWithARunnerKilledOutright) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const char* forker : {"Forker", "ExecForker"}) {
    const TBrainFolder lineup, scratch;
    FillWith(lineup, 2, TestBrain(forker));
    const auto started =
        test::StartRunner({"--brains", lineup.Path().string(), "--generate", "100000", "--seed",
                           "1", "--max-turns", "50", "--jobs", "2", "--format", "csv"},
                          scratch);
    ASSERT_GT(started.pid, 0);
    // Rows out: both workers have placed their ants, and the forkers forked.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::file_size(started.outFile) < 4096 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    kill(started.pid, SIGKILL);
    while (waitpid(started.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The orphans come here, to be reaped as they die.
    std::vector<pid_t> survivors = ChildProcesses();
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         !survivors.empty() && std::chrono::steady_clock::now() < end;
         survivors = ChildProcesses()) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(survivors.empty()) << forker << ": " << survivors.size() << " processes survived";
    for (const pid_t pid : survivors) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

// The sample brains and the Hostile at peace: the results the hostile runs must match but for
// the race the brain spoiled.
// Three races of four turns in one worker, as CSV: a brain's tenth call comes in the second.
std::vector<std::string> ThreeShortRaces(std::initializer_list<std::string> more = {}) {
  std::vector<std::string> arguments{"--generate", "3",      "--seed", "1",        "--max-turns",
                                     "4",          "--jobs", "1",      "--format", "csv"};
  arguments.insert(arguments.end(), more);
  return arguments;
}

// `arguments` for a run of `lineup`.
std::vector<std::string> WithBrains(const TBrainFolder& lineup,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"--brains", lineup.Path().string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

std::vector<std::vector<std::string>> PeacefulRows(const std::vector<std::string>& arguments) {
  const TBrainFolder lineup, scratch;
  FillWith(lineup, 4, TestBrain("Hostile"));
  const auto run = RunRunner(WithBrains(lineup, arguments), scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  return CsvRows(run.out);
}

// The rows of a run whose slot 4 faulted with `reason` (and `detail`) in its tenth call, the last
// turn of the second race, against those of `peaceful`: the same but for that fault.
void ExpectFaultInTenthCall(const std::vector<std::vector<std::string>>& rows,
                            const std::vector<std::vector<std::string>>& peaceful,
                            const std::string& brain, const std::string& reason,
                            const std::string& detail = "") {
  ASSERT_EQ(rows.size(), 3u * SlotCount) << brain;
  ASSERT_EQ(peaceful.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == SlotCount + 3) {
      const std::string crash = test::Column(rows[i], "crash");
      // A signal's text may go on with the place of the crash.
      const std::string end = " at turn 4" + (detail.empty() ? "" : ": " + detail);
      const std::size_t at = crash.rfind(end);
      EXPECT_TRUE(crash.starts_with("the brain of ant #4 (Green.so) " + reason + " in YouAre") &&
                  at != std::string::npos &&
                  (at + end.size() == crash.size() ||
                   (!detail.empty() && crash.substr(at + end.size()).starts_with(" at "))))
          << brain << " row " << i << ": " << crash;
      std::vector<std::string> rest = rows[i];
      rest[9] = "";
      EXPECT_EQ(rest, peaceful[i]) << brain << " row " << i;
    } else {
      EXPECT_EQ(rows[i], peaceful[i]) << brain << " row " << i;
    }
  }
}

// Reset and four turns make five calls a race, so the brain's tenth call comes in the last turn
// of the second race. Whatever it does to the worker's socket then is its slot's fault, told at
// once and blamed on the call that did it though the race went on to other slots' calls; the
// others' results are those of the peaceful run, and the third race is raced as if nothing had
// happened.
TEST(HostileBrains, ABrainThatAbusesItsWorkersSocketCostsOnlyItsSlot) {
  const std::vector<std::string> arguments = ThreeShortRaces();
  const auto peaceful = PeacefulRows(arguments);
  ASSERT_EQ(peaceful.size(), 3u * SlotCount);
  const struct {
    const char* brain;
    const char* reason;
  } cases[] = {
      {"HostileError", "sent a malformed message"},
      {"HostileHuge", "sent a malformed message"},
      {"HostileWrongJob", "sent a malformed message"},
      {"HostileGarbage", "sent a malformed message"},
      {"HostileClose", "closed or replaced its worker's socket"},
      {"HostileDup2", "closed or replaced its worker's socket"},
  };
  const TBrainFolder scratch;
  for (const auto& c : cases) {
    const TBrainFolder lineup;
    FillWith(lineup, 4, TestBrain(c.brain));
    const auto started = std::chrono::steady_clock::now();
    const auto run = RunRunner(WithBrains(lineup, arguments), scratch);
    ASSERT_EQ(run.status, 0) << c.brain << "\n" << run.err;
    // A guard, not a speed target: a runner that waited out a time limit would fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.brain << ": waited";
    ExpectFaultInTenthCall(CsvRows(run.out), peaceful, c.brain, c.reason);
  }
}

// Red forks in a call of each race (its Reset, or its fifth answer), and the copy of its worker
// comes back from the call into the race. The copy answers nothing; Red is retired at that call
// with that fault, as a Red that exits there instead is, whatever the number of workers: the other
// slots' results are the same. A copy that runs another program is nobody's fault: the race is
// that of a Red that never forks.
TEST(HostileBrains, ACopyOfAWorkerThatComesBackIntoTheRaceIsItsSlotsFault) {
  const TBrainFolder scratch;
  const auto rowsWith = [&](const char* red, const char* jobs) {
    const TBrainFolder lineup;
    FillWith(lineup, 3, TestBrain(red));
    const auto run = test::WaitRunner(
        test::StartRunner({"--brains", lineup.Path().string(), "--generate", "6", "--seed", "3",
                           "--max-turns", "40", "--jobs", jobs, "--format", "csv"},
                          scratch),
        60s);
    EXPECT_EQ(run.status, 0) << red << " --jobs " << jobs << "\n" << run.err;
    const auto rows = CsvRows(run.out);
    EXPECT_EQ(rows.size(), 6u * SlotCount) << red << " --jobs " << jobs << "\n" << run.out;
    return rows;
  };
  const auto never = rowsWith("NonReturner", "1");
  ASSERT_EQ(never.size(), 6u * SlotCount);
  const struct {
    const char* forker;
    const char* quitter;  // exits at the same call
    const char* where;
  } cases[] = {
      {"Returner", "QuitReturner", " at turn 5"},
      {"ResetReturner", "ResetQuitReturner", " in Reset "},
  };
  for (const auto& c : cases) {
    const auto quitting = rowsWith(c.quitter, "1");
    ASSERT_EQ(quitting.size(), 6u * SlotCount) << c.quitter;
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.forker) + " --jobs " + jobs);
      const auto forking = rowsWith(c.forker, jobs);
      ASSERT_EQ(forking.size(), quitting.size());
      for (std::size_t i = 0; i < forking.size(); ++i) {
        if (test::Column(forking[i], "slot") != "3") {
          EXPECT_EQ(forking[i], quitting[i]) << "row " << i;
          continue;
        }
        // In the call and at the turn of the other's exit.
        std::string expected = test::Column(quitting[i], "crash");
        const std::string quit = "exited with status 3";
        ASSERT_TRUE(expected.starts_with("the brain of ant #3 (Red.so) " + quit + " in ") &&
                    expected.find(c.where) != std::string::npos)
            << expected;
        expected.replace(expected.find(quit), quit.size(),
                         "forked a process that returned into the race");
        EXPECT_EQ(test::Column(forking[i], "crash"), expected) << "row " << i;
        std::vector<std::string> rest = forking[i], quitRest = quitting[i];
        rest[9] = quitRest[9] = "";
        EXPECT_EQ(rest, quitRest) << "row " << i;
      }
    }
  }
  for (const char* jobs : {"1", "4"}) EXPECT_EQ(rowsWith("ExecReturner", jobs), never) << jobs;
}

// A library whose own initialiser fails as a worker loads it stops the run before the first race,
// naming the slot and the file, and --check tells the same of its slot.
TEST(HostileBrains, ALibraryWhoseInitialiserFailsIsNamed) {
  const struct {
    const char* brain;
    const char* how;
  } cases[] = {
      {"InitSegv", "was killed by SIGSEGV (Segmentation fault)"},
      {"InitExit", "exited with status 3"},
      {"InitGarbage", "sent a malformed message"},
  };
  const TBrainFolder scratch;
  for (const auto& c : cases) {
    const TBrainFolder lineup;
    FillWith(lineup, 3, TestBrain(c.brain));
    const std::string file = (lineup / "Red.so").string();
    const auto run = RunRunner({"--brains", lineup.Path().string(), "--generate", "2"}, scratch);
    EXPECT_EQ(run.status, 1) << c.brain;
    EXPECT_EQ(run.out, "") << c.brain;
    EXPECT_EQ(run.err, "skitterun-race: Skitterun cannot start: the brain in slot 3 (Red, " + file +
                           ") " + c.how + " while its library was loading.\n")
        << c.brain;

    const auto check = RunRunner({"--check", "--brains", lineup.Path().string()}, scratch);
    EXPECT_EQ(check.status, 1) << c.brain;
    const auto lines = Lines(check.out);
    ASSERT_GE(lines.size(), 4u) << check.out;
    EXPECT_EQ(Squeezed(lines[3]), "3 " + file + " not resolved -") << c.brain;
    EXPECT_NE(check.out.find("\nSlot 3 (Red): loading the library " + std::string(c.how) + "\n"),
              std::string::npos)
        << check.out;
  }
}

// One that never returns is stopped by the start's time limit in a pool without a call limit.
TEST(HostileBrains, ALibraryWhoseInitialiserHangsIsNamed) {
  const TBrainFolder lineup;
  FillWith(lineup, 5, TestBrain("InitHang"));
  const std::vector<std::filesystem::path> folders{lineup.Path()};
  TBrainLineup brains;
  TWorkerPool pool(
      {.workers = 1,
       .timeLimit = 1s,
       .ahead = 0,
       .tick = {},
       .startFailure =
           [&](const TJobFailure& failure) { return DescribeStartFailure(failure, folders, 1s); }},
      [&](TWorkerStatus& status) { brains = BindRaceBrains(folders, status); },
      [](const std::string& job, TWorkerStatus&) { return job; });
  bool asked = false;
  std::string reason;
  try {
    pool.Run(
        [&]() -> std::optional<std::string> {
          if (asked) return std::nullopt;
          asked = true;
          return "race";
        },
        [](std::uint64_t, TJobResult) {});
  } catch (const TPoolError& e) {
    reason = e.what();
  }
  EXPECT_EQ(reason, "Skitterun cannot start: the brain in slot 5 (Blue, " +
                        (lineup / "Blue.so").string() +
                        ") ran past the time limit of 1 s while its library was loading.");
}

// In the runner each library's load is held to the decision limit, as a brain call is: the run
// stops soon after it, naming the slot, and --check says the same of its slot.
TEST(HostileBrains, ALibraryWhoseInitialiserHangsIsStoppedAtTheDecisionLimit) {
  const TBrainFolder lineup, scratch;
  FillWith(lineup, 5, TestBrain("InitHang"));
  const std::string file = (lineup / "Blue.so").string();
  const auto run = test::WaitRunner(
      test::StartRunner(
          {"--brains", lineup.Path().string(), "--generate", "2", "--decision-limit", "0.5"},
          scratch),
      30s);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "skitterun-race: Skitterun cannot start: the brain in slot 5 (Blue, " + file +
                         ") ran past the decision limit of 0.5 s while its library was loading.\n");

  const auto check = test::WaitRunner(
      test::StartRunner({"--check", "--brains", lineup.Path().string(), "--decision-limit", "0.5"},
                        scratch),
      30s);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("\nSlot 5 (Blue): loading the library ran past the decision limit of "
                           "0.5 s\n"),
            std::string::npos)
      << check.out;
}

// Whether this kernel can sandbox, else why not.
std::string NoSandbox() {
  return SandboxMissing(ProbeSandbox());
}

// A sandboxed brain that makes a forbidden call, kills or traces the runner, or allocates past the
// memory limit, is stopped in that call: its slot's fault, named; the runner goes on and the other
// slots' results are those of the same run at peace.
TEST(HostileBrains, ASandboxedBrainThatBreaksARuleCostsOnlyItsSlot) {
  if (const std::string missing = NoSandbox(); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<std::string> arguments = ThreeShortRaces({"--sandbox", "--memory-limit", "64"});
  const auto peaceful = PeacefulRows(arguments);
  ASSERT_EQ(peaceful.size(), 3u * SlotCount);
  const struct {
    const char* brain;
    const char* reason;
    const char* detail;
  } cases[] = {
    {"HostileSocket", "made a forbidden system call (socket)", ""},
    {"HostileKill", "made a forbidden system call (kill)", ""},
    {"HostilePtrace", "made a forbidden system call (ptrace)", ""},
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator reports the refused allocation itself and exits.
    {"HostileMemory", "exited with status 1", ""},
#else
    {"HostileMemory", "crashed", "Aborted (SIGABRT)"},
#endif
  };
  const TBrainFolder scratch;
  for (const auto& c : cases) {
    const TBrainFolder lineup;
    FillWith(lineup, 4, TestBrain(c.brain));
    const auto run =
        test::WaitRunner(test::StartRunner(WithBrains(lineup, arguments), scratch), 60s);
    ASSERT_EQ(run.status, 0) << c.brain << "\n" << run.err;
    ExpectFaultInTenthCall(CsvRows(run.out), peaceful, c.brain, c.reason, c.detail);
  }
}

// A sandboxed brain reads its own data file beside it but no other brain's file, and writes
// nothing, not even beside itself: the call fails inside the brain, which goes on unfaulted.
// Without the sandbox the same brains read and write.
TEST(HostileBrains, ASandboxedBrainNeitherWritesNorReadsAnotherBrainsFiles) {
  if (const std::string missing = NoSandbox(); !missing.empty()) GTEST_SKIP() << missing;
  const TBrainFolder other, scratch;
  other.Copy(SampleBrain("Mapper"), "Black.so");
  const std::vector<std::string> arguments = ThreeShortRaces();
  const auto peaceful = PeacefulRows(arguments);
  ASSERT_EQ(peaceful.size(), 3u * SlotCount);
  const struct {
    const char* brain;
    const char* done;
  } cases[] = {{"HostileWrite", "Hostile wrote"}, {"HostileRead", "Hostile read"}};
  for (const auto& c : cases) {
    for (const bool sandboxed : {true, false}) {
      SCOPED_TRACE(std::string(c.brain) + (sandboxed ? " sandboxed" : " free"));
      const TBrainFolder lineup;
      FillWith(lineup, 4, TestBrain(c.brain));
      lineup.Write("hostile-target.txt", (other / "Black.so").string() + "\n");
      std::vector<std::string> all = WithBrains(lineup, arguments);
      if (sandboxed) all.emplace_back("--sandbox");
      const auto run = RunRunner(all, scratch);
      ASSERT_EQ(run.status, 0) << run.err;
      const auto rows = CsvRows(run.out);
      ASSERT_EQ(rows.size(), peaceful.size()) << run.out;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> expected = peaceful[i];
        // Named after the deed from the third race's Reset on.
        if (i == 2 * SlotCount + 3) expected[4] = sandboxed ? "Hostile denied" : c.done;
        EXPECT_EQ(rows[i], expected) << "row " << i;
      }
      EXPECT_EQ(std::filesystem::exists(lineup / "written-by-hostile"),
                !sandboxed && std::string(c.brain) == "HostileWrite");
    }
  }
}

// A library whose initialiser makes a forbidden call as a sandboxed worker loads it stops the run
// before the first race, naming the call, the slot and the file; --check --sandbox tells the same
// of its slot, and the other five are usable. Unsandboxed, it loads.
TEST(HostileBrains, ASandboxedLibraryWhoseInitialiserMakesAForbiddenCallIsNamed) {
  if (const std::string missing = NoSandbox(); !missing.empty()) GTEST_SKIP() << missing;
  const TBrainFolder lineup, scratch;
  FillWith(lineup, 3, TestBrain("InitSocket"));
  const std::string file = (lineup / "Red.so").string();
  const auto run =
      RunRunner({"--brains", lineup.Path().string(), "--generate", "2", "--sandbox"}, scratch);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "skitterun-race: Skitterun cannot start: the brain in slot 3 (Red, " + file +
                ") made a forbidden system call (socket) while its library was loading.\n");

  const auto check =
      RunRunner({"--check", "--sandbox", "--brains", lineup.Path().string()}, scratch);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("\nSlot 3 (Red): loading the library made a forbidden system call "
                           "(socket)\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("1 of the six slots is not usable"), std::string::npos) << check.out;
  EXPECT_EQ(RunRunner({"--check", "--brains", lineup.Path().string()}, scratch).status, 0);
}

// A league of two wall followers and `hostile` as Hostile.so, raced with `more`, as CSV rows.
std::vector<std::vector<std::string>> LeagueRows(const std::filesystem::path& hostile,
                                                 const std::vector<std::string>& more = {}) {
  const TBrainFolder league, scratch;
  league.Copy(SampleBrain("LeftHand"), "LeftHand.so");
  league.Copy(SampleBrain("RightHand"), "RightHand.so");
  league.Copy(hostile, "Hostile.so");
  std::vector<std::string> all{"--league",    league.Path().string(),
                               "--generate",  "2",
                               "--seed",      "1",
                               "--max-turns", "4",
                               "--jobs",      "1",
                               "--format",    "csv",
                               "--quiet"};
  all.insert(all.end(), more.begin(), more.end());
  const auto run = RunRunner(all, scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  return CsvRows(run.out);
}

// A league is sandboxed unasked: a brain that makes a forbidden call, kills or traces the runner,
// or allocates past the limit, faults its own courses, named, and no other brain's course changes.
TEST(HostileBrains, ASandboxedLeagueBrainThatBreaksARuleCostsOnlyItsOwnCourses) {
  if (const std::string missing = NoSandbox(); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<std::string> limit{"--memory-limit", "64"};
  const auto peaceful = LeagueRows(TestBrain("Hostile"), limit);
  ASSERT_EQ(peaceful.size(), 3u * 2 * SlotCount);
  const struct {
    const char* brain;
    const char* reason;
  } cases[] = {
    {"HostileSocket", "made a forbidden system call (socket)"},
    {"HostileKill", "made a forbidden system call (kill)"},
    {"HostilePtrace", "made a forbidden system call (ptrace)"},
#if defined(__SANITIZE_ADDRESS__)
    {"HostileMemory", "exited with status 1"},
#else
    {"HostileMemory", "crashed"},
#endif
  };
  for (const auto& c : cases) {
    const auto rows = LeagueRows(TestBrain(c.brain), limit);
    ASSERT_EQ(rows.size(), peaceful.size()) << c.brain;
    std::size_t faulted = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string& fault = rows[i].back();
      if (rows[i][0] != "Hostile.so") {
        EXPECT_EQ(rows[i], peaceful[i]) << c.brain << " row " << i;
      } else if (!fault.empty()) {
        ++faulted;
        EXPECT_TRUE(fault.starts_with("the brain of ant #") &&
                    fault.find(" (Hostile.so) " + std::string(c.reason) + " in ") !=
                        std::string::npos)
            << c.brain << " row " << i << ": " << fault;
      }
    }
    EXPECT_GT(faulted, 0u) << c.brain;
  }
}

// A league brain reads its own files, those named after its stem or in the folder of its stem,
// but not another brain's, library or data, not even of a brain whose stem starts with its own;
// and it writes nothing. With --no-sandbox it reads and writes them all.
TEST(HostileBrains, ALeagueBrainReadsOnlyItsOwnFiles) {
  if (const std::string missing = NoSandbox(); !missing.empty()) GTEST_SKIP() << missing;
  const TBrainFolder league, scratch;
  league.Copy(SampleBrain("LeftHand"), "LeftHand.so");
  league.Copy(SampleBrain("NeuralAnt"), "NeuralAnt.so");
  league.Copy(SampleBrain("NeuralAnt").replace_extension(".net"), "NeuralAnt.net");
  // Reads the file named in hostile-target.txt, its own, at its first Reset.
  league.Copy(TestBrain("HostileReadAtReset"), "hostile-target.so");
  league.Copy(SampleBrain("RightHand"), "hostile-target.x.so");
  league.Write("hostile-target.x.net", "theirs\n");
  league.Write("hostile-target.dat", "mine\n");
  std::filesystem::create_directory(league / "hostile-target");
  league.Write("hostile-target/inside.dat", "mine too\n");
  const struct {
    std::string target;
    bool own;
  } cases[] = {
      {"hostile-target.dat", true},    {"hostile-target/inside.dat", true},
      {"NeuralAnt.net", false},        {"LeftHand.so", false},
      {"hostile-target.x.net", false}, {"hostile-target.x.so", false},
  };
  for (const auto& c : cases) {
    for (const bool sandboxed : {true, false}) {
      SCOPED_TRACE(c.target + (sandboxed ? " sandboxed" : " free"));
      league.Write("hostile-target.txt", (league / c.target).string() + "\n");
      std::vector<std::string> all{"--league",    league.Path().string(),
                                   "--generate",  "1",
                                   "--max-turns", "4",
                                   "--seed",      "1",
                                   "--format",    "csv",
                                   "--quiet"};
      if (!sandboxed) all.emplace_back("--no-sandbox");
      const auto run = RunRunner(all, scratch);
      ASSERT_EQ(run.status, 0) << run.err;
      std::map<std::string, std::string> names;
      for (const auto& row : CsvRows(run.out)) {
        names[row[0]] = row[1];
        EXPECT_EQ(row.back(), "") << row[0];
      }
      EXPECT_EQ(names["hostile-target.so"],
                c.own || !sandboxed ? "Hostile read" : "Hostile denied");
      // The network it reads is its own file.
      EXPECT_EQ(names["NeuralAnt.so"], "Neural Ant (NeuralAnt.net)");
    }
  }

  for (const bool sandboxed : {true, false}) {
    const TBrainFolder writers;
    writers.Copy(SampleBrain("LeftHand"), "LeftHand.so");
    writers.Copy(TestBrain("HostileWrite"), "Hostile.so");
    std::vector<std::string> all{
        "--league", writers.Path().string(), "--generate", "1",      "--seed",
        "1",        "--max-turns",           "4",          "--quiet"};
    if (!sandboxed) all.emplace_back("--no-sandbox");
    const auto run = RunRunner(all, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::exists(writers / "written-by-hostile"), !sandboxed);
  }
}

// Where the kernel has no sandbox a league is refused, once, naming the way out.
TEST(HostileBrains, ALeagueWithoutASandboxNeedsNoSandbox) {
  const std::string missing = NoSandbox();
  if (missing.empty()) GTEST_SKIP() << "this kernel can sandbox";
  const TBrainFolder league, scratch;
  league.Copy(SampleBrain("LeftHand"), "LeftHand.so");
  league.Copy(SampleBrain("RightHand"), "RightHand.so");
  const std::vector<std::string> all{"--league", league.Path().string(), "--generate", "1"};
  const auto refused = RunRunner(all, scratch);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "skitterun-race: a league runs its brains in the sandbox, which cannot be "
            "had here: " +
                missing + "; to race them unrestricted, add --no-sandbox\n");
  std::vector<std::string> free = all;
  free.emplace_back("--no-sandbox");
  const auto run = RunRunner(free, scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nsandboxed: no (--no-sandbox)\n"), std::string::npos) << run.out;
}

// The sandbox forbids what the workers would write themselves.
TEST(HostileBrains, TheSandboxRefusesTheWorkersOwnWrites) {
  const TBrainFolder lineup, scratch;
  FillWith(lineup, 4, TestBrain("Hostile"));
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--generate", "1", "--sandbox",
                              "--save-mazes", (scratch / "mazes").string()},
                             scratch);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("skitterun-race: --save-mazes cannot go with --sandbox"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace skitterun
