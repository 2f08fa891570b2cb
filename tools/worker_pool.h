#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace skitterun {

// What a worker is doing, kept in memory its parent can still read after the worker died. The
// task gives the numbers their meaning (the race: the brain being called and the turn); stores
// are relaxed and cost next to nothing.
struct TWorkerStatus {
  std::atomic<std::uint32_t> activity{0};
  std::atomic<std::int32_t> step{0};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              std::atomic<std::int32_t>::is_always_lock_free);

// Why a job has no answer.
struct TJobFailure {
  enum TKind : std::uint8_t {
    Signal,     // the worker was killed by signal `code`
    Exit,       // the worker exited with status `code` in the middle of the job
    TimeLimit,  // the job ran past the time limit and its worker was killed
  };
  TKind kind = Signal;
  int code = 0;
  std::uint32_t activity = 0;  // the worker's status when it stopped
  std::int32_t step = 0;
};

// A worker could not start, or a task reported an error that ends the run. The text says why.
class TPoolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TJobResult {
  std::optional<std::string> answer;  // none: `failure` says why
  TJobFailure failure;
};

// Runs jobs in forked worker processes, so that a job that crashes or never returns costs only
// its own answer: its worker is replaced and the rest go on. Answers come back in job order
// whatever the number of workers, and only a bounded number of jobs runs ahead of the oldest
// unanswered one, so memory does not grow with the number of jobs.
//
// A worker runs `start` once (binding the brains: each worker has its own), then `task` per job.
// An exception from either is a TPoolError in the parent. Workers share nothing with the parent
// but their status: their standard output goes to standard error, so nothing a task prints can
// mix with the parent's output, and they hold no descriptor of the parent's but their own socket.
class TWorkerPool {
 public:
  using TStart = std::function<void()>;
  using TTask = std::function<std::string(const std::string& job, TWorkerStatus& status)>;
  using TNextJob = std::function<std::optional<std::string>()>;
  using TOnResult = std::function<void(std::uint64_t job, TJobResult result)>;

  struct TSettings {
    int workers = 1;
    std::chrono::milliseconds timeLimit{60000};  // per job, and for a worker's start
    std::size_t ahead = 0;       // jobs in flight beyond the oldest unanswered; 0: four per worker
    std::function<void()> tick;  // called between events, at least every 100 ms
  };

  TWorkerPool(TSettings settings, TStart start, TTask task);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Takes jobs from `next` until it returns none, numbering them from 0, and calls `done` with
  // each job's result in that order. Raises TPoolError.
  void Run(const TNextJob& next, const TOnResult& done);

 private:
  using TClock = std::chrono::steady_clock;
  struct TWorker;

  void Spawn();
  [[noreturn]] void WorkerMain(int fd, TWorkerStatus& status);
  void Dispatch(TWorker& worker, std::uint64_t job, const std::string& text);
  void ReadFrom(TWorker& worker);
  void Lost(TWorker& worker, std::optional<TJobFailure> cause);
  void Retire(TWorker& worker, bool kill);

  TSettings settings_;
  TStart start_;
  TTask task_;
  std::vector<TWorker> workers_;
  std::map<std::uint64_t, TJobResult> finished_;  // answered, waiting for older jobs
};

// "killed by SIGSEGV (Segmentation fault)", "exited with status 3", "ran past the 60 s limit".
std::string DescribeFailure(const TJobFailure& failure, std::chrono::milliseconds timeLimit);

// Processors this process may run on.
int CoreCount();

}  // namespace skitterun
