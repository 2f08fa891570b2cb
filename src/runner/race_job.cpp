/*
 * Prepares a race worker, runs one race in it, and turns a worker's failure into words, a retry or
 * a lost outcome. The link between the two sides is the status: BindRaceBrains and RunRaceJob keep
 * its activity word current, and DescribeStartFailure and FaultOfFailure read the activity a
 * failure carries to name the slot. RetryWithout builds on that fault to make the next attempt's
 * job, and LostRaceOutcome records the same fault as the race's crash.
 */
#include "race_job.h"

#include <sys/mman.h>

#include <csignal>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/posix.h"
#include "lean_race.h"
#include "maze/master_solver.h"
#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "plugin/brain_library.h"
#include "plugin/crash_place.h"
#include "sandbox/sandbox.h"

namespace skitterun {

void TSaveGate::Close(std::chrono::milliseconds patience) {
  closed_.store(true);
  const auto until = std::chrono::steady_clock::now() + patience;
  // Polls each millisecond, as the count is a bare atomic with nothing to wait on. When patience
  // runs out it returns with saves still under way and does not tell the caller.
  while (saving_.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TSharedSaveGate::TSharedSaveGate() {
  // A shared anonymous mapping stays the same memory across a fork, so parent and children see one
  // count and one flag. Ordinary memory would become a private copy in each process.
  void* shared =
      ::mmap(nullptr, sizeof(TSaveGate), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw TPoolError(SystemError("no shared memory for the saves"));
  gate_ = new (shared) TSaveGate;
}

TSharedSaveGate::~TSharedSaveGate() {
  // The gate was built by placement new in mapped memory, so its destructor is called by hand, and
  // before the memory goes. The unmapping affects this process's mapping alone.
  gate_->~TSaveGate();
  ::munmap(gate_, sizeof(TSaveGate));
}

TBrainLineup BindRaceBrains(const std::vector<std::filesystem::path>& folders,
                            TWorkerStatus& status) {
  TBrainLineup lineup = BindBrains(folders, [&](int slot) {
    // Each library's load is a call of its own, under the decision limit.
    status.calls.store(status.calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    status.activity.store(LoadingCode(slot), std::memory_order_relaxed);
  });
  // Without this, a later failure outside any brain call would still carry the last library's
  // loading code.
  status.activity.store(0, std::memory_order_relaxed);
  return lineup;
}

namespace {

// Where NoteForbidden writes. It is a global because the callback is handed the call number and
// nothing else; SandboxWorker sets it, one status per process.
std::atomic<std::int32_t>* forbiddenCall = nullptr;

void NoteForbidden(int call) {
  // Stored one higher, so that system call 0, a real one on x86-64, is noted as 1 and not as 0.
  if (forbiddenCall) forbiddenCall->store(call + 1, std::memory_order_relaxed);
}

// SIGSYS alone is not enough, as a process can raise that signal itself. Without a call number the
// failure is described as an ordinary signal.
bool Forbidden(const TJobFailure& failure) {
  return failure.kind == TJobFailure::Signal && failure.code == SIGSYS && failure.call >= 0;
}

}  // namespace

// Files come in slot order, but a slot without a file leaves no gap, so an index here is not a
// slot number.
std::vector<std::filesystem::path> LineupFiles(const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> files;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    if (std::filesystem::path file = FindBrainFile(slot, folders); !file.empty())
      files.push_back(std::move(file));
  }
  return files;
}

void SandboxWorker(const std::vector<std::filesystem::path>& readable, std::uint64_t memoryLimitMb,
                   TWorkerStatus& status) {
  TSandboxRules rules;
  rules.readable = readable;
  rules.memoryLimitMb = memoryLimitMb;
  // Set before EnterSandbox, so that a call forbidden from then on has a place to be noted.
  forbiddenCall = &status.forbidden;
  rules.forbidden = NoteForbidden;
  EnterSandbox(rules);
}

std::string DescribeWorkerFailure(const TJobFailure& failure, std::chrono::milliseconds timeLimit,
                                  std::chrono::microseconds decisionLimit) {
  // A decision limit of zero, the default, falls through to DescribeFailure's wording.
  if (failure.kind == TJobFailure::CallLimit && decisionLimit.count() > 0)
    return "ran past the decision limit of " + FormatSeconds(decisionLimit);
  if (Forbidden(failure)) return ForbiddenCallText(failure.call);
  return DescribeFailure(failure, timeLimit);
}

std::string DescribeStartFailure(const TJobFailure& failure,
                                 const std::vector<std::filesystem::path>& folders,
                                 std::chrono::milliseconds timeLimit,
                                 std::chrono::microseconds decisionLimit) {
  const std::string how = DescribeWorkerFailure(failure, timeLimit, decisionLimit);
  const int slot = LoadingSlot(failure.activity);
  if (slot == 0) return "a worker stopped before it was ready: it " + how;
  return "Skitterun cannot start: the brain in slot " + std::to_string(slot) + " (" +
         std::string(SlotName(slot)) + ", " + FindBrainFile(slot, folders).string() + ") " + how +
         " while its library was loading.";
}

// Builds the maze, saves it if asked, then races it. A failed save returns before any brain is
// called, and an exception that leaves the race becomes the outcome's crash, so the caller gets an
// outcome in either case.
TRaceOutcome RunRaceJob(const TRaceJob& job, const TBrains& brains, TWorkerStatus& status,
                        TSaveGate* gate) {
  // Kept from race to race: a generation reseeds it before its first draw.
  static thread_local TRandom random;
  TMaze maze;
  job.maze.Build(maze, random);
  TRaceOutcome outcome;
  outcome.race = job.race;
  outcome.rotation = job.rotation;
  if (!job.saveAs.empty()) {
    const auto save = [&] { SaveMaze(maze, job.saveAs); };
    try {
      if (gate) {
        // A closed gate skips the save without an error: saveError stays empty and the race still
        // runs.
        gate->Pass(save);
      } else {
        save();
      }
    } catch (const TFileError& e) {
      // Not the race's fault, nor a brain's: the runner ends the run with it.
      outcome.saveError = e.what();
      return outcome;
    }
  }
  const auto fewest = FewestFromStarts(maze);
  TBrains raced{};
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    outcome.bySlot[i].fewestAdvances = fewest[i];
    outcome.bySlot[i].start = CheckedAdd(maze.StartX(), slot - 1);
    // Results stay indexed by slot while the brains move: with rotation 1, slot 1 races brain 2
    // and slot 6 races brain 1.
    raced[i] = brains[static_cast<std::size_t>(RacedBrain(slot, job.rotation) - 1)];
  }
  try {
    RunLeanRace(maze, raced, job, status, outcome);
    // The time limit ended the attempt that found this end; this one only replays up to it.
    if (job.lastTurn > 0 && outcome.turns >= job.lastTurn) outcome.timeUp = true;
  } catch (const std::exception& e) {
    outcome.turns = status.step.load(std::memory_order_relaxed);
    // Activity 0 makes this a fault of slot 0, so no brain is blamed for it.
    outcome.crash = FaultAt(0, outcome.turns, "failed", e.what());
  }
  status.activity.store(0, std::memory_order_relaxed);
  return outcome;
}

// Works in whole microseconds, so no rounding creeps in. 1050000 gives "1" and a remainder of
// 50000, padded to "050000" and trimmed to "05": "1.05 s". Expects a time that is not negative.
std::string FormatSeconds(std::chrono::microseconds time) {
  const auto us = time.count();
  std::string text = std::to_string(us / 1000000);
  if (const auto fraction = us % 1000000; fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Restores the leading zeros that to_string drops; without them 1.05 s would read as 1.5 s.
    // The trimming after it must end, since a fraction other than zero has a digit other than '0'.
    digits.insert(0, 6 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + " s";
}

// Each kind of failure supplies how and, for some, a detail; FaultAt then works out the slot and
// entry point from the activity.
TFault FaultOfFailure(const TJobFailure& failure, const TRaceLimits& limits) {
  std::string how;
  std::string detail;
  switch (failure.kind) {
    case TJobFailure::Signal: {
      if (Forbidden(failure)) {
        how = ForbiddenCallText(failure.call);
        break;
      }
      // sigabbrev_np gives the name without its "SIG" and returns null for a signal it does not
      // know; the number then stands in its place.
      const char* abbreviation = sigabbrev_np(failure.code);
      const char* text = strsignal(failure.code);
      how = "crashed";
      detail = std::string(text ? text : "signal " + std::to_string(failure.code)) + " (" +
               (abbreviation ? "SIG" + std::string(abbreviation) : std::to_string(failure.code)) +
               ")";
      if (failure.crash) detail += CrashPlace(ResolveCrash(*failure.crash), limits.brains);
      break;
    }
    case TJobFailure::Exit:
      how = "exited with status " + std::to_string(failure.code);
      break;
    case TJobFailure::TimeLimit:
      how = "ran past the time limit of " + FormatSeconds(limits.race);
      break;
    case TJobFailure::CallLimit:
      how = "ran past the decision limit of " + FormatSeconds(limits.decision);
      break;
    case TJobFailure::Malformed:
      how = "sent a malformed message";
      break;
    case TJobFailure::Disconnected:
      how = "closed or replaced its worker's socket";
      break;
    case TJobFailure::Error:
      how = "failed";
      detail = failure.text;
      break;
  }
  return FaultAt(failure.activity, failure.step, std::move(how), std::move(detail));
}

// Each slot once, and as many again for brains that do not crash where they did before.
constexpr std::uint8_t MostTries = 2 * SlotCount;

std::optional<TRaceJob> RetryWithout(const TRaceJob& job, const TJobFailure& failure,
                                     const TRaceLimits& limits) {
  const TFault fault = FaultOfFailure(failure, limits);
  // Not a brain's doing, or brains that keep killing their worker, each time sooner.
  if (fault.slot == 0 || failure.kind == TJobFailure::Error || job.tries >= MostTries)
    return std::nullopt;
  // The copy keeps the race number, maze and rotation, so the new attempt runs the same race and
  // differs only in tries, retire and lastTurn.
  TRaceJob again = job;
  ++again.tries;
  // Keeps one fault per slot: a newer one replaces the slot's earlier one, while other slots'
  // faults stay, so their brains are still retired in the new attempt.
  std::erase_if(again.retire, [&](const TFault& f) { return f.slot == fault.slot; });
  again.retire.push_back(fault);
  // Out of time: the race ends where it was.
  if (failure.kind == TJobFailure::TimeLimit) again.lastTurn = std::max(fault.turn, 1);
  return again;
}

// The slots' results keep their defaults, since nothing but the failure came back from the worker.
TRaceOutcome LostRaceOutcome(std::uint64_t race, const TJobFailure& failure,
                             const TRaceLimits& limits) {
  TRaceOutcome outcome;
  outcome.race = race;
  outcome.turns = std::max(failure.step, 0);
  outcome.crash = FaultOfFailure(failure, limits);
  return outcome;
}

}  // namespace skitterun
