#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin/brain_library.h"
#include "race_outcome.h"
#include "worker_pool.h"

namespace skitterun {

// The mazes being saved by the workers, counted in memory they share with the runner. A worker
// killed halfway through a save leaves the save's temporary file behind, so a run that stops
// closes the gate first and waits for the saves under way.
class TSaveGate {
 public:
  // Runs `save` unless the gate is closed.
  template <typename TSave>
  void Pass(const TSave& save) {
    // Counted before the look at the gate, and closed before the count is read: one of the two
    // always sees the other.
    saving_.fetch_add(1);
    const struct TDone {
      std::atomic<int>& saving;
      ~TDone() { saving.fetch_sub(1); }
    } done{saving_};
    if (!closed_.load()) save();
  }
  // No save starts after this; waits up to `patience` for those under way.
  void Close(std::chrono::milliseconds patience);

 private:
  std::atomic<int> saving_{0};
  std::atomic<bool> closed_{false};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A TSaveGate the processes forked after it share.
class TSharedSaveGate {
 public:
  TSharedSaveGate();  // raises TPoolError
  ~TSharedSaveGate();
  TSharedSaveGate(const TSharedSaveGate&) = delete;
  TSharedSaveGate& operator=(const TSharedSaveGate&) = delete;
  TSaveGate& operator*() const { return *gate_; }

 private:
  TSaveGate* gate_;
};

// A race worker's start: binds the six brains with the slot whose library is loading published in
// `status`, each load a call of its own, so that a library whose own initialisers crash, exit or
// hang can be named.
TBrainLineup BindRaceBrains(const std::vector<std::filesystem::path>& folders,
                            TWorkerStatus& status);

// Restricts this worker for good (sandbox/sandbox.h) before it binds its brains: it may read only
// the system's libraries and `readable` (files, and folders with all beneath: a lineup's
// FoldersOf(LineupFiles(folders))), and a forbidden system call it makes is noted in `status` as it
// ends the worker. Raises TSandboxError.
void SandboxWorker(const std::vector<std::filesystem::path>& readable, std::uint64_t memoryLimitMb,
                   TWorkerStatus& status);

// The slot files a lineup binds from `folders`, those that are there.
std::vector<std::filesystem::path> LineupFiles(const std::vector<std::filesystem::path>& folders);

// DescribeFailure, with a call past the limit said as "ran past the decision limit of 10 s" when
// the limit is given, and a forbidden system call as "made a forbidden system call (socket)".
std::string DescribeWorkerFailure(const TJobFailure& failure, std::chrono::milliseconds timeLimit,
                                  std::chrono::microseconds decisionLimit = {});

// Why no race worker could start: the slot and file whose library was loading, or the pool's own
// words when no library was.
std::string DescribeStartFailure(const TJobFailure& failure,
                                 const std::vector<std::filesystem::path>& folders,
                                 std::chrono::milliseconds timeLimit,
                                 std::chrono::microseconds decisionLimit = {});

// Runs one race in this process exactly as the window's turns would, with the brain being called
// and the turn published in `status`. What a brain throws retires its slot; any other exception
// ends the race as a crash. The maze is saved first when the job says so, through `gate` when there
// is one; a maze that cannot be saved comes back as the outcome's saveError, unraced.
TRaceOutcome RunRaceJob(const TRaceJob& job, const TBrains& brains, TWorkerStatus& status,
                        TSaveGate* gate = nullptr);

// The limits a run puts on its brains, for the words of a fault.
struct TRaceLimits {
  std::chrono::microseconds decision{10000000};
  std::chrono::microseconds race{0};  // 0: none
  // The slot files, whose frames name where a crash happened.
  std::vector<std::filesystem::path> brains{};
};

// "10 s", "0.25 s".
std::string FormatSeconds(std::chrono::microseconds time);

// A worker's failure as the fault of the brain it was calling: "crashed" and "Segmentation fault
// (SIGSEGV) at my_brain.cpp:91 in Step()", "made a forbidden system call (socket)", or slot 0 when
// it was calling none.
TFault FaultOfFailure(const TJobFailure& failure, const TRaceLimits& limits);

// The race again, in a fresh worker, with the slot whose brain took its worker down retired where
// it did; none when no brain was being called or the race has been tried too often.
std::optional<TRaceJob> RetryWithout(const TRaceJob& job, const TJobFailure& failure,
                                     const TRaceLimits& limits);

// The outcome of a race whose worker was lost and that is not tried again, from what its status
// last said.
TRaceOutcome LostRaceOutcome(std::uint64_t race, const TJobFailure& failure,
                             const TRaceLimits& limits);

}  // namespace skitterun
