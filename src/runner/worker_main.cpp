// The worker's side of the pool: settling into the process it was forked as, then its jobs.

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "base/fork_guard.h"
#include "base/posix.h"
#include "worker_frame.h"
#include "worker_pool.h"
#include "worker_process.h"

namespace skitterun {

namespace {

// The worker's end of its socket, once the worker has made itself at home.
constexpr int WorkerFd = 3;

TWorkerStatus* workerStatus = nullptr;
volatile sig_atomic_t ownIo = 0;       // the worker's own code is reading or writing its socket
volatile std::uint64_t jobAtWork = 0;  // its number, as the parent gave it
struct stat workerSocket {};

// Around the worker's own reads and writes on its socket: the signals they cause are nobody's
// fault.
class TOwnIo {
 public:
  TOwnIo() {
    ownIo = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~TOwnIo() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ownIo = 0;
  }
  TOwnIo(const TOwnIo&) = delete;
  TOwnIo& operator=(const TOwnIo&) = delete;
};

// The parent's end of the socket signals this worker whenever anything arrives there or the
// worker's end goes away. The signal comes as the system call that caused it returns, so when the
// worker's own code did not cause it, the status still shows the brain call that did. Only the
// kernel's signals count (a brain may send itself one), and room to write is no message.
void OnSocketTouched(int, siginfo_t* info, void*) {
  if (ownIo || !workerStatus || info->si_code <= 0 || info->si_code == POLL_OUT) return;
  TWorkerStatus& status = *workerStatus;
  if (status.tampered.load(std::memory_order_relaxed) != 0) return;
  const int saved = errno;
  struct stat now {};
  const bool same = fstat(WorkerFd, &now) == 0 && now.st_ino == workerSocket.st_ino &&
                    now.st_dev == workerSocket.st_dev;
  errno = saved;
  status.tamperedActivity.store(status.activity.load(std::memory_order_relaxed),
                                std::memory_order_relaxed);
  status.tamperedStep.store(status.step.load(std::memory_order_relaxed), std::memory_order_relaxed);
  status.tamperedJob.store(jobAtWork, std::memory_order_relaxed);
  status.tampered.store(1u + (same ? TJobFailure::Malformed : TJobFailure::Disconnected),
                        std::memory_order_release);
}

// The parent's frames as they come: one read takes every job queued by then, so a worker fed
// several jobs ahead reads once for all of them.
class TJobReader {
 public:
  explicit TJobReader(int fd) : fd_(fd) {}
  // The next `size` bytes, blocking until they are here; none once the parent has gone.
  const char* Take(std::size_t size) {
    while (bytes_.size() - at_ < size) {
      bytes_.erase(0, at_);
      at_ = 0;
      const std::size_t had = bytes_.size();
      bytes_.resize(std::max(had + (std::size_t{1} << 16), size));
      ssize_t got = 0;
      {
        const TOwnIo own;
        do {
          got = read(fd_, bytes_.data() + had, bytes_.size() - had);
        } while (got < 0 && errno == EINTR);
      }
      bytes_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got <= 0) return nullptr;
    }
    const char* at = bytes_.data() + at_;
    at_ += size;
    return at;
  }
  bool Number(std::uint64_t& number) {
    const char* at = Take(sizeof number);
    if (at) std::memcpy(&number, at, sizeof number);
    return at != nullptr;
  }

 private:
  int fd_;
  std::string bytes_;
  std::size_t at_ = 0;
};

void SendFrame(int fd, TFrameKind kind, std::uint64_t nonce, std::string_view payload) {
  const std::string frame = WorkerFrame(kind, nonce, payload);
  const TOwnIo own;
  if (!SendAll(fd, frame.data(), frame.size())) _exit(1);  // the parent is gone
}

void CloseFrom(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) != 0) {
    const long limit = std::min(sysconf(_SC_OPEN_MAX), 1L << 16);
    for (int other = first; other < limit; ++other) close(other);
  }
}

// Everything but the socket and the three standard streams is closed: a brain must not write into
// the parent's output files, and another worker's death must reach the parent as end of file,
// which it would not while this worker held a copy of that worker's socket. The socket closes on
// exec, so a program a brain runs does not keep it open after the worker is gone.
void SettleWorker(int fd, int lifeline, pid_t parent, TWorkerStatus& status) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // Out of the way of the socket's number first.
  const int life = fcntl(lifeline, F_DUPFD_CLOEXEC, WorkerFd + 2);
  if (life < 0 || (fd != WorkerFd && dup2(fd, WorkerFd) < 0)) _exit(1);
  if (dup2(life, WorkerFd + 1) < 0) _exit(1);
  CloseFrom(WorkerFd + 2);
  fcntl(WorkerFd, F_SETFD, FD_CLOEXEC);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (null != STDIN_FILENO) close(null);
  }
  for (const int signal : FatalSignals) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && IsPoolHandler(action))
      std::signal(signal, SIG_DFL);
  }
  // Outside the terminal's foreground group, a brain's output would stop the worker under
  // `stty tostop`.
  std::signal(SIGTTOU, SIG_IGN);
  // A parent-death signal would reach the worker alone, not what its brains started.
  if (StartGroupWatchdog(WorkerFd + 1, WorkerFd) < 0) _exit(1);
  close(WorkerFd + 1);
  if (fstat(WorkerFd, &workerSocket) != 0) _exit(1);
  workerStatus = &status;
  struct sigaction touched {};
  touched.sa_sigaction = OnSocketTouched;
  touched.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&touched.sa_mask);
  sigaction(SIGIO, &touched, nullptr);
}

// Runs `work`; what it throws goes to the parent, and the worker ends.
template <typename TWork>
auto OrReport(int fd, std::uint64_t nonce, const char* unknown, const TWork& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    SendFrame(fd, Error, nonce, e.what());
  } catch (...) {
    SendFrame(fd, Error, nonce, unknown);
  }
  _exit(1);
}

}  // namespace

void TWorkerPool::WorkerMain(int socket, int lifeline, pid_t parent, TWorkerStatus& status) {
  SettleWorker(socket, lifeline, parent, status);
  // Noted where the parent reads it after the worker is gone.
  CatchCrashes(&status.crash);
  const int fd = WorkerFd;
  const pid_t self = getpid();
  TJobReader reader(fd);
  std::uint64_t nonce = 0;
  if (!reader.Number(nonce)) _exit(0);
  if (settings_.guardForks) GuardForks({fd}, {{&status, sizeof status}});
  OrReport(fd, nonce, "a worker failed to start", [&] {
    if (start_) start_(status);
  });
  status.activity.store(0, std::memory_order_relaxed);
  SendFrame(fd, Ready, nonce, {});
  std::string job;
  for (;;) {
    std::uint64_t size = 0;
    if (!reader.Number(nonce) || !reader.Number(size)) _exit(0);
    const char* bytes = reader.Take(size);
    if (!bytes) _exit(0);
    job.assign(bytes, size);
    // The status is the job's from here: the parent does not touch it while jobs are queued.
    jobAtWork = nonce;
    status.activity.store(0, std::memory_order_relaxed);
    status.step.store(0, std::memory_order_relaxed);
    const std::string answer =
        OrReport(fd, nonce, "a job failed", [&] { return task_(job, status); });
    if (answer.size() > settings_.maxMessage) {
      SendFrame(fd, Error, nonce,
                "an answer of " + std::to_string(answer.size()) +
                    " bytes is longer than the limit of " + std::to_string(settings_.maxMessage));
      _exit(1);
    }
    SendFrame(fd, Answer, nonce, answer);
    // A copy of the worker that a job made has said too much already; the jobs queued behind are
    // the worker's.
    if (getpid() != self) _exit(0);
  }
}

}  // namespace skitterun
