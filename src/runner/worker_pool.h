#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/posix.h"
#include "plugin/crash_place.h"

namespace skitterun {

struct TAnswerRing;

// What a worker is doing, kept in memory its parent can still read after the worker died. The
// task gives the numbers their meaning (the race: the brain being called and the turn); stores
// are relaxed and cost next to nothing. The memory is the worker's, so a brain can scribble on it:
// the parent takes the numbers as a hint to check, never as a length or an index.
struct TWorkerStatus {
  std::atomic<std::uint32_t> activity{0};
  std::atomic<std::int32_t> step{0};
  // Moves on as each call the task makes starts: a nonzero activity with the same count for longer
  // than TSettings::callLimit is one call that took too long.
  std::atomic<std::uint64_t> calls{0};
  // The worker's own record of the first time something other than its own code wrote to its
  // socket or closed it, with what it was doing at that instant: the parent notices a moment later,
  // when a brain may have returned and another one be running. 0, or a TJobFailure::TKind + 1.
  std::atomic<std::uint32_t> tampered{0};
  std::atomic<std::uint32_t> tamperedActivity{0};
  std::atomic<std::int32_t> tamperedStep{0};
  // The number of the job at work then: jobs queued before it answered before it was done.
  std::atomic<std::uint64_t> tamperedJob{0};
  // A sandboxed worker's forbidden system call, as its number + 1, noted as the call ends it.
  std::atomic<std::int32_t> forbidden{0};
  // Where the worker crashed, as its crash handler noted it.
  TCrashRecord crash{};
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              std::atomic<std::int32_t>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

// Why a job has no answer.
struct TJobFailure {
  enum TKind : std::uint8_t {
    Signal,     // the worker was killed by signal `code`
    Exit,       // the worker exited with status `code`
    TimeLimit,  // the job ran past the time limit and its worker was killed
    CallLimit,  // one call of the job ran past TSettings::callLimit and its worker was killed
    // The worker's side of its socket sent what no worker sends: bytes that are no message, a
    // message out of turn or for another job, or bytes from another process (a child of a brain).
    Malformed,
    Disconnected,  // the worker closed or replaced its socket and could no longer answer
    Error,         // the task threw: `text` says what
  };
  TKind kind = Signal;
  int code = 0;
  std::uint32_t activity = 0;  // the worker's status when it went wrong
  std::int32_t step = 0;
  std::string text{};
  // Of a worker killed by SIGSYS: the forbidden system call it noted, or -1.
  std::int32_t call = -1;
  // For a Signal: where it crashed, as the worker noted it; none when it could not.
  std::shared_ptr<const TCrashRecord> crash{};
};

// A worker could not start: the run cannot go on. The text says why.
class TPoolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TJobResult {
  std::optional<std::string> answer;  // none: `failure` says why
  TJobFailure failure;
};

// Runs jobs in forked worker processes, so that a job that crashes, never returns or abuses its
// worker costs only its own answer (or is run again, as TSettings::retry says): its worker is
// replaced and the rest go on; jobs sent to it behind that one are sent again elsewhere. Answers
// come back in job order whatever the number of workers, and only a bounded number of jobs is in
// flight at once, so memory does not grow with the number of jobs.
//
// A worker runs `start` once (binding the brains: each worker has its own), then `task` per job.
// An exception from `start`, or a worker that dies, hangs or misbehaves before it is ready, is a
// TPoolError in the parent; an exception from `task` fails only that job (TJobFailure::Error).
// Nothing a worker sends is trusted: every message must come from the worker's own process, be of
// the kind its state expects, carry the number the parent gave the job it answers, and stay within
// `maxMessage`; anything else ends the worker at once as Malformed.
//
// Workers share nothing with the parent but their status and their finished answers (answer_ring.h,
// so that an answer is safe once done, however its worker ends): their standard output goes to
// standard error, so nothing a task prints can mix with the parent's output, and they hold no
// descriptor of the parent's but standard error and their own socket. Each worker leads a process
// group of its own, killed whole when the worker ends, is replaced or the pool goes, so a process a
// brain starts goes with its worker. The pool makes its process the reaper of orphans, so a process
// that left its worker's group comes back to it once its parents are gone, and is killed too; a
// signal that ends the process by default (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) first kills
// the workers' groups. Any child of this process that is not a worker of a live pool counts as such
// a leftover.
class TWorkerPool {
 public:
  using TStart = std::function<void(TWorkerStatus& status)>;
  using TTask = std::function<std::string(const std::string& job, TWorkerStatus& status)>;
  using TNextJob = std::function<std::optional<std::string>()>;
  using TOnResult = std::function<void(std::uint64_t job, TJobResult result)>;

  // Given a job that failed, the job to run in its place under the same number, or none to let
  // the failure be its result.
  using TRetry = std::function<std::optional<std::string>(
      std::uint64_t job, const std::string& text, const TJobFailure& failure)>;

  struct TSettings {
    int workers = 1;
    std::chrono::milliseconds timeLimit{};  // per job, and for a worker's start
    // Jobs taken and not yet answered, at most; 0: eight per worker, or more when workers are fed
    // further ahead.
    std::size_t ahead = 0;
    // Jobs sent to a worker before it answers the first of them, so that it never waits for the
    // next one: at most this many, in at most 64 KiB. Quick jobs go several in one write, as many
    // as a worker gets through in about 25 milliseconds, longer than a busy machine keeps the
    // parent waiting for a processor; slow ones three at a time.
    std::size_t perWorker = 128;
    // One call of a job or of a worker's start (a nonzero activity with the same count of calls)
    // longer than this is a CallLimit failure; zero: none.
    std::chrono::microseconds callLimit{};
    // For a worker's start, instead of timeLimit; zero: timeLimit.
    std::chrono::milliseconds startLimit{};
    std::function<void()> tick;  // called after every poll of the workers, which waits <= 100 ms
    std::uint64_t maxMessage = std::uint64_t{1} << 30;  // the longest answer, in bytes
    // The text of the TPoolError when a worker fails before it is ready; by default "a worker
    // stopped before it was ready: it " and DescribeFailure.
    std::function<std::string(const TJobFailure&)> startFailure{};
    TRetry retry{};
    // Each worker guards its forks (maze/fork_guard.h) before its start: a copy of it that a task
    // forks finds the worker's socket on /dev/null and its status memory its own.
    bool guardForks = false;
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
  // In the forked worker: settles it (worker_main.cpp), then runs its jobs until the parent goes.
  [[noreturn]] void WorkerMain(int socket, int lifeline, pid_t parent, TWorkerStatus& status,
                               TAnswerRing& ring);
  // Sends up to `count` of the oldest waiting jobs in one write.
  bool Dispatch(TWorker& worker, std::size_t count);
  // How long to sleep before looking at the workers, rather than wait for the first to answer.
  TClock::duration Nap(TClock::time_point now, TClock::time_point wake) const;
  // Takes the worker's answers from its ring and its socket, reading the socket only when
  // `readable` or when the ring's next answer is not the one due (it came by the socket).
  void ReadFrom(TWorker& worker, bool readable = true);
  // `read`: the socket was read after the ring's `published` count was seen, so that an answer due
  // before the ring's next one is in the input if it ever came.
  enum class TTook { All, Behind, Ended };
  TTook TakeFrames(TWorker& worker, std::uint64_t published, bool read);
  TJobFailure Ended(TWorker& worker);
  void End(TWorker& worker, TJobFailure failure);
  void Lost(std::uint64_t job, std::string text, TJobFailure failure);
  // Ends the worker with its group; `sweep`: then the leftovers of every ended worker too.
  void Retire(TWorker& worker, bool sweep = true);
  // Puts a job taken or given back among those not sent to a worker, in the order of their numbers.
  void Wait(std::uint64_t job, std::string text);
  // Keeps a job's result until the results of all older jobs are delivered.
  void Finish(std::uint64_t job, TJobResult result);

  TSettings settings_;
  TStart start_;
  TTask task_;
  std::vector<TWorker> workers_;
  std::deque<std::pair<std::uint64_t, std::string>> waiting_;  // oldest first
  // The results from job finishedFrom_ on, in order of their numbers (none yet for a job
  // unanswered); the jobs before it are delivered.
  std::deque<std::optional<TJobResult>> finished_;
  std::uint64_t finishedFrom_ = 0;
  std::mt19937_64 nonces_;
  bool aheadGiven_ = false;
  std::string batch_;                      // the frames of one Dispatch
  std::vector<std::uint64_t> nonceBatch_;  // and their numbers
  std::vector<pollfd> polled_;
  std::vector<int> forwarded_;  // the signals whose handler this pool installed
  // A pipe whose write end only this process holds: a worker's watchdog reads its end, which ends
  // only when this process has, however it ended (a SIGKILL included).
  TFd lifeline_;
  TFd lifelineWrite_;
};

// "was killed by SIGSEGV (Segmentation fault)", "exited with status 3", "ran past the time limit
// of 60 s", "sent a malformed message", "closed or replaced its worker's socket", "failed: why".
std::string DescribeFailure(const TJobFailure& failure, std::chrono::milliseconds timeLimit);

}  // namespace skitterun
