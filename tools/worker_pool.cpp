/*
 * Runs jobs in forked child processes and hands their results back in job order. Run is one loop
 * in the parent: it delivers finished results, takes and dispatches jobs, polls the workers'
 * sockets, then enforces deadlines. A child stays in WorkerMain, reading a length and a job, and
 * answering with a frame that ReadFrom parses. finished_ holds results that wait for an older job,
 * and each worker's state decides which frame is acceptable from it. Lost and Retire only mark a
 * worker Gone; Run erases it later, at points where no index or iterator into workers_ is still
 * needed.
 */
#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "wire.h"

namespace skitterun {

namespace {

// Frames a worker sends: a kind byte, the payload's length, the payload.
enum TFrameKind : std::uint8_t { Ready = 1, Answer = 2, Error = 3 };
// The kind byte and the 64-bit length make 9 bytes.
constexpr std::size_t FrameHead = 1 + sizeof(std::uint64_t);

// The worker's end of its socket, once the worker has made itself at home.
constexpr int WorkerFd = 3;

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Blocking, whole: a worker writes its frames and reads its jobs this way.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could kill the
    // parent when a worker dies between jobs.
    const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// False means end of file or a read error, even if part of the data had already arrived.
bool ReadAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string Frame(TFrameKind kind, std::string_view payload) {
  TWireWriter writer;
  writer.Field(kind);
  writer.Field(payload);
  return writer.Take();
}

void SendFrame(int fd, TFrameKind kind, std::string_view payload) {
  const std::string frame = Frame(kind, payload);
  if (!WriteAll(fd, frame.data(), frame.size())) _exit(1);  // the parent is gone
}

// Everything but the socket and the three standard streams is closed: a brain must not write into
// the parent's output files, and another worker's death must reach the parent as end of file,
// which it would not while this worker held a copy of that worker's socket.
void SettleWorker(int fd, pid_t parent) {
  // The death signal covers only a parent that dies after this call, so the parent's pid is
  // compared next to catch one that died before it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  if (fd != WorkerFd && dup2(fd, WorkerFd) < 0) _exit(1);
  if (close_range(WorkerFd + 1, ~0U, 0) != 0) {
    // Reached where close_range is refused, for instance by a kernel without it; the cap of 65536
    // keeps a huge descriptor limit from making this loop very long.
    const long limit = std::min(sysconf(_SC_OPEN_MAX), 1L << 16);
    for (int other = WorkerFd + 1; other < limit; ++other) close(other);
  }
  dup2(STDERR_FILENO, STDOUT_FILENO);
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    // If standard input was closed, open may itself return descriptor 0, which must then stay
    // open.
    if (null != STDIN_FILENO) close(null);
  }
}

}  // namespace

// A worker goes from Starting to Idle on its Ready frame, then between Idle and Busy with each
// job. Gone is final: by then the socket is closed, the process reaped and the status unmapped.
struct TWorkerPool::TWorker {
  enum TState { Starting, Idle, Busy, Gone };
  pid_t pid = -1;
  int fd = -1;
  TWorkerStatus* status = nullptr;  // shared with the worker
  TState state = Starting;
  std::uint64_t job = 0;
  TClock::time_point deadline;
  std::string input;  // bytes received that do not make a whole frame yet
};

TWorkerPool::TWorkerPool(TSettings settings, TStart start, TTask task)
    : settings_(std::move(settings)), start_(std::move(start)), task_(std::move(task)) {
  settings_.workers = std::max(settings_.workers, 1);
  // Three workers give a default window of 12 jobs.
  if (settings_.ahead == 0) settings_.ahead = 4 * static_cast<std::size_t>(settings_.workers);
}

TWorkerPool::~TWorkerPool() {
  for (TWorker& worker : workers_) {
    if (worker.state != TWorker::Gone) Retire(worker, true);
  }
}

void TWorkerPool::Spawn() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw TPoolError(SystemError("no socket for a worker"));
  // The mapping is shared and made before the fork, so parent and child see the same memory, and
  // the parent's view outlives the child.
  void* shared = mmap(nullptr, sizeof(TWorkerStatus), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    close(ends[0]);
    close(ends[1]);
    throw TPoolError(SystemError("no shared memory for a worker"));
  }
  TWorker worker;
  worker.status = new (shared) TWorkerStatus;
  worker.fd = ends[0];
  // Output still buffered would otherwise be written twice, once by a worker that exits.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  worker.pid = fork();
  if (worker.pid == 0) {
    close(ends[0]);
    SettleWorker(ends[1], parent);
    WorkerMain(WorkerFd, *worker.status);
  }
  close(ends[1]);
  if (worker.pid < 0) {
    const std::string reason = SystemError("no worker process");
    close(ends[0]);
    munmap(shared, sizeof(TWorkerStatus));
    throw TPoolError(reason);
  }
  // ReadFrom drains the socket until it would block, so the parent's end must not block. The
  // worker's end has its own file flags and stays blocking, as ReadAll and WriteAll need.
  fcntl(worker.fd, F_SETFL, fcntl(worker.fd, F_GETFL) | O_NONBLOCK);
  worker.deadline = TClock::now() + settings_.timeLimit;
  workers_.push_back(std::move(worker));
}

namespace {

// Runs `work`; what it throws goes to the parent, and the worker ends.
template <typename TWork>
auto OrReport(int fd, const char* unknown, const TWork& work) {
  // In the child, an exception must not unwind past this point into the parent's copied stack
  // frames. Leaving by _exit also skips the exit handlers and stdio buffers inherited from the
  // parent.
  try {
    return work();
  } catch (const std::exception& e) {
    SendFrame(fd, Error, e.what());
  } catch (...) {
    SendFrame(fd, Error, unknown);
  }
  _exit(1);
}

}  // namespace

void TWorkerPool::WorkerMain(int fd, TWorkerStatus& status) {
  OrReport(fd, "a worker failed to start", [&] {
    if (start_) start_();
  });
  SendFrame(fd, Ready, {});
  std::string job;
  for (;;) {
    std::uint64_t size = 0;
    // End of file here means the parent closed its end, which is an ordinary way for a worker to
    // finish.
    if (!ReadAll(fd, reinterpret_cast<char*>(&size), sizeof size)) _exit(0);
    job.resize(size);
    if (!ReadAll(fd, job.data(), job.size())) _exit(0);
    // The task runs while the argument is being evaluated, so a job that throws sends an Error
    // frame and no Answer.
    SendFrame(fd, Answer, OrReport(fd, "a job failed", [&] { return task_(job, status); }));
  }
}

void TWorkerPool::Dispatch(TWorker& worker, std::uint64_t job, const std::string& text) {
  TWireWriter writer;
  writer.Field(text);
  const std::string message = writer.Take();
  // Before the job goes: the worker may be at work on it before this call returns.
  worker.status->activity.store(0, std::memory_order_relaxed);
  worker.status->step.store(0, std::memory_order_relaxed);
  // An idle worker has read everything it was sent, so the socket's buffer takes a whole job.
  const int flags = fcntl(worker.fd, F_GETFL);
  // WriteAll takes EAGAIN for failure, so with the non-blocking flag left on, a full buffer would
  // look like a dead worker.
  fcntl(worker.fd, F_SETFL, flags & ~O_NONBLOCK);
  const bool sent = WriteAll(worker.fd, message.data(), message.size());
  fcntl(worker.fd, F_SETFL, flags);
  if (!sent) {
    Lost(worker, std::nullopt);  // it died between jobs; the job waits for another worker
    return;
  }
  worker.state = TWorker::Busy;
  worker.job = job;
  worker.deadline = TClock::now() + settings_.timeLimit;
}

void TWorkerPool::ReadFrom(TWorker& worker) {
  char chunk[1 << 16];
  bool ended = false;
  for (;;) {
    const ssize_t got = read(worker.fd, chunk, sizeof chunk);
    if (got > 0) {
      worker.input.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // End of file and errors other than "nothing more to read" both count as the end of the
    // worker.
    ended = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    break;
  }
  std::size_t used = 0;
  while (worker.input.size() - used >= FrameHead) {
    TWireReader head(std::string_view(worker.input).substr(used, FrameHead));
    const auto kind = head.Get<std::uint8_t>();
    const auto size = head.Get<std::uint64_t>();
    // Comparing what remains with the size, instead of adding the size to an offset, cannot
    // overflow on a huge length. With 20 bytes buffered and a first payload of 5, that frame uses
    // 14 bytes; the 6 left are less than a head and wait for the next read.
    if (worker.input.size() - used - FrameHead < size) break;
    std::string payload = worker.input.substr(used + FrameHead, size);
    used += FrameHead + size;
    if (kind == Error) {
      throw TPoolError(payload);
    } else if (kind == Ready && worker.state == TWorker::Starting) {
      worker.state = TWorker::Idle;
    } else if (kind == Answer && worker.state == TWorker::Busy) {
      finished_[worker.job] = TJobResult{std::move(payload), {}};
      worker.state = TWorker::Idle;
    } else {
      throw TPoolError("a worker sent a message out of turn");
    }
  }
  worker.input.erase(0, used);
  // What it sent before the end still counts; after it, the worker is gone.
  if (ended) Lost(worker, std::nullopt);
}

// With a cause, the worker is still running and is killed for it; without one, its socket has
// ended and the cause is taken from its exit status. The state is saved first because Retire
// overwrites it.
void TWorkerPool::Lost(TWorker& worker, std::optional<TJobFailure> cause) {
  const TWorker::TState state = worker.state;
  TJobFailure failure;
  if (cause) {
    failure = *cause;
    Retire(worker, true);
  } else {
    // The socket closes as the process ends, a moment before it can be reaped.
    int status = 0;
    pid_t reaped = 0;
    // Up to 200 waits of 5 ms, so the parent stalls for about a second at most.
    for (int wait = 0; wait < 200 && reaped == 0; ++wait) {
      reaped = waitpid(worker.pid, &status, WNOHANG);
      if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reaped == worker.pid) {
      // The pid is already reaped and may be reused, so Retire must neither signal it nor wait for
      // it.
      worker.pid = -1;
      failure.kind = WIFSIGNALED(status) ? TJobFailure::Signal : TJobFailure::Exit;
      failure.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
    } else {
      // Alive, but it closed its socket: it cannot answer any more.
      failure.kind = TJobFailure::Signal;
      failure.code = SIGKILL;
    }
    // Read before Retire unmaps the status.
    failure.activity = worker.status->activity.load(std::memory_order_relaxed);
    failure.step = worker.status->step.load(std::memory_order_relaxed);
    Retire(worker, true);
  }
  // A failed start ends the run; replacing the worker instead could fork without end when the
  // start fails each time.
  if (state == TWorker::Starting) {
    throw TPoolError("a worker stopped before it was ready: it " +
                     DescribeFailure(failure, settings_.timeLimit));
  }
  // An idle worker owes no answer, so its loss records nothing.
  if (state == TWorker::Busy) finished_[worker.job] = TJobResult{std::nullopt, failure};
}

// Waits until the process is reaped. Without kill, that lasts until the worker notices its closed
// socket, which a busy one does only after its job. Each field is reset once released, so nothing
// is released twice.
void TWorkerPool::Retire(TWorker& worker, bool kill) {
  if (worker.fd >= 0) close(worker.fd);
  worker.fd = -1;
  if (worker.pid > 0) {
    if (kill) ::kill(worker.pid, SIGKILL);
    while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
  }
  if (worker.status) munmap(worker.status, sizeof(TWorkerStatus));
  worker.status = nullptr;
  worker.state = TWorker::Gone;
}

void TWorkerPool::Run(const TNextJob& next, const TOnResult& done) {
  std::uint64_t taken = 0;      // jobs taken from `next`
  std::uint64_t delivered = 0;  // jobs whose result `done` has had
  // A job taken from `next` cannot be put back, so it stays here until a worker has really
  // received it.
  std::optional<std::pair<std::uint64_t, std::string>> pending;
  bool exhausted = false;
  for (;;) {
    for (auto it = finished_.find(delivered); it != finished_.end();
         it = finished_.find(delivered)) {
      TJobResult result = std::move(it->second);
      finished_.erase(it);
      done(delivered++, std::move(result));
    }
    for (;;) {
      if (!pending) {
        // With a window of 4 and 2 results delivered, jobs up to number 5 may be taken; then one
        // slow job 2 holds back further taking, however many later ones are finished.
        if (exhausted || taken >= delivered + settings_.ahead) break;
        std::optional<std::string> job = next();
        if (!job) {
          exhausted = true;
          break;
        }
        pending.emplace(taken++, std::move(*job));
      }
      const auto idle = std::find_if(workers_.begin(), workers_.end(),
                                     [](const TWorker& w) { return w.state == TWorker::Idle; });
      if (idle == workers_.end()) {
        const auto live = std::count_if(workers_.begin(), workers_.end(),
                                        [](const TWorker& w) { return w.state != TWorker::Gone; });
        if (live >= settings_.workers) break;
        // The new worker is not idle yet, so the loop comes back here until the limit is reached:
        // with four workers allowed, even a single job starts four.
        Spawn();
        continue;
      }
      Dispatch(*idle, pending->first, pending->second);
      // Still not Busy means the send failed and the job stays pending. The state is read before
      // the erase below, which invalidates the iterator.
      if (idle->state == TWorker::Busy) pending.reset();
      std::erase_if(workers_, [](const TWorker& w) { return w.state == TWorker::Gone; });
    }
    // Idle workers are kept, so a later Run can use them again, while job numbers restart at 0.
    if (exhausted && !pending && delivered == taken) return;

    const TClock::time_point now = TClock::now();
    TClock::time_point wake = now + std::chrono::milliseconds(settings_.tick ? 100 : 60000);
    std::vector<pollfd> polled;
    for (const TWorker& worker : workers_) {
      // Idle workers are polled too, so that their death is noticed. Entry i belongs to
      // workers_[i], which holds because nothing is erased until both loops below are done.
      polled.push_back({worker.fd, POLLIN, 0});
      if (worker.state == TWorker::Starting || worker.state == TWorker::Busy)
        wake = std::min(wake, worker.deadline);
    }
    // Rounding up makes 0.4 ms a wait of 1; rounding down would spin on zero timeouts until the
    // deadline. The clamp matters because poll takes a negative timeout as forever.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(wake - now, TClock::duration::zero()));
    if (poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
      throw TPoolError(SystemError("waiting for the workers"));
    for (std::size_t i = 0; i < polled.size(); ++i) {
      // Hangups and errors also set revents, and ReadFrom finds out which it was.
      if (polled[i].revents != 0) ReadFrom(workers_[i]);
    }
    const TClock::time_point later = TClock::now();
    for (TWorker& worker : workers_) {
      const bool running = worker.state == TWorker::Starting || worker.state == TWorker::Busy;
      // Checked after reading, so a worker whose answer has just been read is Idle and is not
      // killed for being late.
      if (running && later >= worker.deadline) {
        TJobFailure failure{TJobFailure::TimeLimit, 0,
                            worker.status->activity.load(std::memory_order_relaxed),
                            worker.status->step.load(std::memory_order_relaxed)};
        Lost(worker, failure);
      }
    }
    std::erase_if(workers_, [](const TWorker& w) { return w.state == TWorker::Gone; });
    if (settings_.tick) settings_.tick();
  }
}

std::string DescribeFailure(const TJobFailure& failure, std::chrono::milliseconds timeLimit) {
  switch (failure.kind) {
    case TJobFailure::Signal: {
      // Null for a signal without an abbreviation, which is then given by number.
      const char* abbreviation = sigabbrev_np(failure.code);
      const char* text = strsignal(failure.code);
      return "was killed by " +
             (abbreviation ? "SIG" + std::string(abbreviation)
                           : "signal " + std::to_string(failure.code)) +
             (text ? " (" + std::string(text) + ")" : "");
    }
    case TJobFailure::Exit:
      return "exited with status " + std::to_string(failure.code);
    case TJobFailure::TimeLimit: {
      const auto ms = timeLimit.count();
      // 60000 ms reads as "60 s", 1500 ms as "1500 ms".
      return "ran past the time limit of " +
             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
  }
  return "stopped";
}

int CoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only processors this process is allowed, so one pinned to 2 of 16
  // gets 2. If the call fails, the count of online processors stands in, and the result is at
  // least 1 either way.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

}  // namespace skitterun
