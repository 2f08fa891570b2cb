#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include "answer_ring.h"
#include "base/posix.h"
#include "worker_frame.h"
#include "worker_process.h"

namespace skitterun {

namespace {

// The live workers of every pool in this process: its only children that are not leftovers.
std::set<pid_t>& LiveWorkers() {
  static std::set<pid_t> pids;
  return pids;
}

// The same for a signal handler, which may neither lock nor allocate. One that finds no room
// leaves its worker to PR_SET_PDEATHSIG.
std::array<std::atomic<pid_t>, 1024> signalledGroups;

void Enlist(pid_t pid) {
  LiveWorkers().insert(pid);
  for (std::atomic<pid_t>& slot : signalledGroups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void Discharge(pid_t pid) {
  LiveWorkers().erase(pid);
  for (std::atomic<pid_t>& slot : signalledGroups) {
    pid_t listed = pid;
    if (slot.compare_exchange_strong(listed, 0)) return;
  }
}

void KillGroupsAndDie(int signal) {
  for (std::atomic<pid_t>& slot : signalledGroups) {
    const pid_t pid = slot.load(std::memory_order_relaxed);
    if (pid > 0) KillGroup(pid);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Jobs a worker is fed ahead: at least this many, and as many as it gets through in FeedTime.
constexpr std::size_t LeastFeed = 3;
constexpr std::chrono::milliseconds FeedTime{25};
// The pool's naps between its looks at workers busy with quick jobs.
constexpr std::chrono::microseconds LeastNap{20};
constexpr std::chrono::microseconds MostNap{1000};
// The results delivered, and the jobs taken, in one pass at most.
constexpr std::size_t PassShare = 256;
// The most bytes of jobs queued for one worker (but for the first).
constexpr std::size_t MostSentBytes = 1 << 16;

// A job sent to a worker and not answered yet.
struct TSentJob {
  std::uint64_t job = 0;
  std::uint64_t nonce = 0;  // what its answer must carry
  std::string text;         // to send again elsewhere, or to retry
};

}  // namespace

bool IsPoolHandler(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == KillGroupsAndDie;
}

struct TWorkerPool::TWorker {
  enum TState { Starting, Ready, Gone };
  using TSent = TSentJob;
  pid_t pid = -1;
  TFd socket;
  // Readable once the worker has ended, when a process it started may still hold its socket open.
  TFd exited;
  TWorkerStatus* status = nullptr;  // shared with the worker
  TAnswerRing* ring = nullptr;      // and its answers
  std::uint64_t ringTaken = 0;      // this side's own count of the ring's bytes taken
  TState state = Starting;
  std::uint64_t startNonce = 0;  // what its Ready must carry
  std::deque<TSent> sent;        // in order; the worker is at work on the first
  std::size_t sentBytes = 0;
  TClock::time_point deadline;  // of its start, or of the job at work
  // The call limit's watch: the count of calls last seen to move on, and when.
  std::uint64_t calls = 0;
  TClock::time_point callsSeen;
  std::string input;  // bytes received that do not make a whole frame yet
  // When the job at work began, how long its jobs have taken of late, and how many of them it is
  // fed ahead.
  TClock::time_point began;
  TClock::duration pace{};
  std::size_t feed = LeastFeed;

  bool Running() const { return state == Starting || (state == Ready && !sent.empty()); }
};

TWorkerPool::TWorkerPool(TSettings settings, TStart start, TTask task)
    : settings_(std::move(settings)),
      start_(std::move(start)),
      task_(std::move(task)),
      nonces_(std::random_device{}()) {
  settings_.workers = std::max(settings_.workers, 1);
  aheadGiven_ = settings_.ahead != 0;
  if (settings_.ahead == 0) settings_.ahead = 8 * static_cast<std::size_t>(settings_.workers);
  settings_.perWorker = std::max<std::size_t>(settings_.perWorker, 1);
  nonceBatch_.resize(settings_.perWorker);
  if (settings_.startLimit.count() == 0) settings_.startLimit = settings_.timeLimit;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int lifeline[2];
  if (pipe2(lifeline, O_CLOEXEC) != 0) throw TPoolError(SystemError("no lifeline for the workers"));
  lifeline_.Reset(lifeline[0]);
  lifelineWrite_.Reset(lifeline[1]);
  for (const int signal : FatalSignals) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || (action.sa_flags & SA_SIGINFO) ||
        action.sa_handler != SIG_DFL)
      continue;
    action.sa_handler = KillGroupsAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(signal, &action, nullptr) == 0) forwarded_.push_back(signal);
  }
}

TWorkerPool::~TWorkerPool() {
  for (TWorker& worker : workers_) {
    if (worker.state != TWorker::Gone) KillGroup(worker.pid);
  }
  // Killed all at once, they end side by side; what they leave is swept up once, after the last.
  for (TWorker& worker : workers_) {
    if (worker.state != TWorker::Gone) Retire(worker, false);
  }
  KillLeftovers(LiveWorkers());
  // Only while the handler is still ours: the program may have installed its own since.
  for (const int signal : forwarded_) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && IsPoolHandler(action))
      std::signal(signal, SIG_DFL);
  }
}

void TWorkerPool::Spawn() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw TPoolError(SystemError("no socket for a worker"));
  TFd mine(ends[0]);
  TFd theirs(ends[1]);
  // Before the worker can write: every message then says which process wrote it.
  const int on = 1;
  if (setsockopt(mine.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
    throw TPoolError(SystemError("no sender check on a worker's socket"));
  void* shared = mmap(nullptr, sizeof(TWorkerStatus), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw TPoolError(SystemError("no shared memory for a worker"));
  void* answers =
      mmap(nullptr, sizeof(TAnswerRing), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (answers == MAP_FAILED) {
    const std::string reason = SystemError("no shared memory for a worker");
    munmap(shared, sizeof(TWorkerStatus));
    throw TPoolError(reason);
  }
  TWorker worker;
  worker.status = new (shared) TWorkerStatus;
  worker.ring = new (answers) TAnswerRing;
  // Output still buffered would otherwise be written twice, once by a worker that exits.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  worker.pid = fork();
  if (worker.pid == 0) {
    close(mine.get());
    WorkerMain(theirs.get(), lifeline_.get(), parent, *worker.status, *worker.ring);
  }
  theirs.Reset();
  if (worker.pid < 0) {
    const std::string reason = SystemError("no worker process");
    munmap(shared, sizeof(TWorkerStatus));
    munmap(answers, sizeof(TAnswerRing));
    throw TPoolError(reason);
  }
  // Both sides set the group, so that it is set before either goes on.
  setpgid(worker.pid, worker.pid);
  Enlist(worker.pid);
  worker.socket = std::move(mine);
  // glibc 2.36 declares pidfd_open without C linkage; none on kernels before 5.3.
  worker.exited.Reset(static_cast<int>(syscall(SYS_pidfd_open, worker.pid, 0)));
  const int fd = worker.socket.get();
  const f_owner_ex owner{F_OWNER_TID, worker.pid};
  fcntl(fd, F_SETOWN_EX, &owner);
  fcntl(fd, F_SETSIG, SIGIO);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC);
  // The worker waits for this number, so its socket's signal is set up before a brain runs.
  worker.startNonce = nonces_();
  const std::string message = StartFrame(worker.startNonce);
  SendAll(fd, message.data(), message.size());  // a worker that died already shows as one
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  worker.callsSeen = TClock::now();
  worker.deadline = worker.callsSeen + settings_.startLimit;
  workers_.push_back(std::move(worker));
}

bool TWorkerPool::Dispatch(TWorker& worker, std::size_t count) {
  batch_.clear();
  std::size_t sent = 0;
  for (auto it = waiting_.begin(); sent < count && it != waiting_.end(); ++it, ++sent) {
    if (sent > 0 && worker.sentBytes + batch_.size() + JobFrameSize(it->second) > MostSentBytes)
      break;
    nonceBatch_[sent] = nonces_();
    AppendJobFrame(batch_, nonceBatch_[sent], it->second);
  }
  // What is queued stays far below the socket's buffer, so the write cannot wait for the worker;
  // should the buffer be short all the same, the rest goes blocking.
  const int fd = worker.socket.get();
  ssize_t put = 0;
  do {
    put = send(fd, batch_.data(), batch_.size(), MSG_NOSIGNAL);
  } while (put < 0 && errno == EINTR);
  bool whole = put == static_cast<ssize_t>(batch_.size());
  if (!whole && (put >= 0 || errno == EAGAIN || errno == EWOULDBLOCK)) {
    const std::size_t done = static_cast<std::size_t>(std::max<ssize_t>(put, 0));
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    whole = SendAll(fd, batch_.data() + done, batch_.size() - done);
    fcntl(fd, F_SETFL, flags);
  }
  if (!whole) {
    // It died: what it said before still counts, and these jobs wait for another worker.
    ReadFrom(worker);
    if (worker.state != TWorker::Gone) End(worker, Ended(worker));
    return false;
  }
  if (worker.sent.empty()) {
    worker.calls = worker.status->calls.load(std::memory_order_acquire);
    worker.callsSeen = TClock::now();
    worker.began = worker.callsSeen;
    worker.deadline = worker.callsSeen + settings_.timeLimit;
  }
  worker.sentBytes += batch_.size();
  for (std::size_t i = 0; i < sent; ++i) {
    auto& [job, text] = waiting_.front();
    worker.sent.push_back({job, nonceBatch_[i], std::move(text)});
    waiting_.pop_front();
  }
  return true;
}

void TWorkerPool::Wait(std::uint64_t job, std::string text) {
  // New jobs come last; only those given back by a worker that ended go among them.
  const auto at = std::upper_bound(waiting_.begin(), waiting_.end(), job,
                                   [](std::uint64_t j, const auto& w) { return j < w.first; });
  waiting_.emplace(at, job, std::move(text));
}

void TWorkerPool::Finish(std::uint64_t job, TJobResult result) {
  if (job < finishedFrom_) throw std::logic_error("a job's result came after it was delivered");
  const std::uint64_t index = job - finishedFrom_;
  if (index >= finished_.size()) finished_.resize(index + 1);
  finished_[index] = std::move(result);
}

namespace {

// What went wrong with a worker: what the worker itself saw first when its socket was tampered
// with, otherwise `kind` with its status as it is now.
TJobFailure Blame(const TWorkerStatus& status, TJobFailure::TKind kind) {
  TJobFailure failure;
  const std::uint32_t tampered = status.tampered.load(std::memory_order_acquire);
  if (tampered == 1 + TJobFailure::Malformed || tampered == 1 + TJobFailure::Disconnected) {
    failure.kind = static_cast<TJobFailure::TKind>(tampered - 1);
    failure.activity = status.tamperedActivity.load(std::memory_order_relaxed);
    failure.step = status.tamperedStep.load(std::memory_order_relaxed);
  } else {
    failure.kind = tampered != 0 ? TJobFailure::Malformed : kind;
    failure.activity = status.activity.load(std::memory_order_relaxed);
    failure.step = status.step.load(std::memory_order_relaxed);
  }
  return failure;
}

// Whether the worker's socket was tampered with by a job queued behind the one at its front, whose
// answer was on its way by then.
bool TamperedLater(const TWorkerStatus& status, const std::deque<TSentJob>& sent) {
  if (status.tampered.load(std::memory_order_acquire) == 0 || sent.size() < 2) return false;
  const std::uint64_t job = status.tamperedJob.load(std::memory_order_relaxed);
  return job != sent.front().nonce &&
         std::any_of(sent.begin() + 1, sent.end(),
                     [&](const TSentJob& j) { return j.nonce == job; });
}

// Who sent a received message: `pid` itself with nothing but its credentials, `pid` with more
// (descriptors, which are closed unused), or another process.
enum class TSender { Clean, Unclean, Foreign };
TSender FromProcess(msghdr& message, pid_t pid) {
  bool credited = false;
  bool clean = !(message.msg_flags & MSG_CTRUNC);
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET) {
      clean = false;
    } else if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred sender{};
      std::memcpy(&sender, CMSG_DATA(part), sizeof sender);
      credited = sender.pid == pid;
    } else if (part->cmsg_type == SCM_RIGHTS) {
      const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(part) + i * sizeof(int), sizeof passed);
        close(passed);
      }
      clean = false;
    } else {
      clean = false;
    }
  }
  return !credited ? TSender::Foreign : clean ? TSender::Clean : TSender::Unclean;
}

}  // namespace

void TWorkerPool::ReadFrom(TWorker& worker, bool readable) {
  // Seen before the socket is read: an answer the worker sent by the socket before it published
  // the ring's later ones is then read too.
  const std::uint64_t published = worker.ring->written.load(std::memory_order_acquire);
  if (!readable && TakeFrames(worker, published, false) != TTook::Behind) return;
  char chunk[1 << 16];
  // Room for the credentials and a few descriptors, which are then closed.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))];
  bool ended = false;
  for (;;) {
    iovec data{chunk, sizeof chunk};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // A stream never joins bytes of two senders in one read, so each read has one sender.
    const ssize_t got = recvmsg(worker.socket.get(), &message, MSG_CMSG_CLOEXEC);
    if (got > 0) {
      const TSender sender = FromProcess(message, worker.pid);
      if (sender != TSender::Clean) {
        // The answers that came before it from the worker itself still count: a read may join
        // the worker's last answer to what a brain sent after it.
        if (sender == TSender::Unclean) worker.input.append(chunk, static_cast<std::size_t>(got));
        if (TakeFrames(worker, published, true) != TTook::Ended)
          End(worker, Blame(*worker.status, TJobFailure::Malformed));
        return;
      }
      worker.input.append(chunk, static_cast<std::size_t>(got));
      // A short read took all there was: the next would only say so.
      if (static_cast<std::size_t>(got) < sizeof chunk) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    ended = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    break;
  }
  // What it sent before the end still counts; after it, the worker is gone.
  if (TakeFrames(worker, published, true) != TTook::Ended && ended) End(worker, Ended(worker));
}

TWorkerPool::TTook TWorkerPool::TakeFrames(TWorker& worker, std::uint64_t published, bool read) {
  const auto malformed = [&] {
    End(worker, Blame(*worker.status, TJobFailure::Malformed));
    return TTook::Ended;
  };
  // An answer that is right, but something else wrote to the socket as well: only a job queued
  // behind it may have done that.
  const auto tamperedBefore = [&] {
    return worker.status->tampered.load(std::memory_order_acquire) != 0 &&
           !TamperedLater(*worker.status, worker.sent);
  };
  int answered = 0;
  const auto answer = [&](std::string payload) {
    Finish(worker.sent.front().job, TJobResult{std::move(payload), {}});
    worker.sentBytes -= std::min(worker.sentBytes, JobFrameSize(worker.sent.front().text));
    worker.sent.pop_front();
    // The next job is at work from about now.
    worker.calls = worker.status->calls.load(std::memory_order_acquire);
    worker.callsSeen = TClock::now();
    worker.deadline = worker.callsSeen + settings_.timeLimit;
    ++answered;
  };
  std::size_t used = 0;
  TTook result = TTook::All;
  for (;;) {
    std::optional<TRingHead> next;
    try {
      next = NextAnswer(*worker.ring, worker.ringTaken, published);
    } catch (const TRingError&) {
      return malformed();
    }
    if (next && worker.state == TWorker::Ready && !worker.sent.empty() &&
        next->nonce == worker.sent.front().nonce && next->size <= settings_.maxMessage) {
      if (tamperedBefore()) return malformed();
      answer(TakeAnswer(*worker.ring, worker.ringTaken, *next));
      continue;
    }
    if (worker.input.size() - used < FrameHead) {
      // The ring's next answer is not the one due, and the socket has not brought that either.
      if (next) {
        if (read) return malformed();
        result = TTook::Behind;
      }
      break;
    }
    const auto [kind, nonce, size] = ReadFrameHead(std::string_view(worker.input).substr(used));
    const bool starting = worker.state == TWorker::Starting;
    if (kind == Wake && !starting && nonce == 0 && size == 0) {
      if (tamperedBefore()) return malformed();
      used += FrameHead;
      continue;
    }
    const bool expected = starting               ? kind == Ready || kind == Error
                          : !worker.sent.empty() ? kind == Answer || kind == Error
                                                 : false;
    const std::uint64_t due = starting              ? worker.startNonce
                              : worker.sent.empty() ? 0
                                                    : worker.sent.front().nonce;
    if (!expected || nonce != due || size > settings_.maxMessage) return malformed();
    if (worker.input.size() - used - FrameHead < size) break;
    if (worker.status->tampered.load(std::memory_order_acquire) != 0 &&
        !(kind == Answer && TamperedLater(*worker.status, worker.sent)))
      return malformed();
    std::string payload = worker.input.substr(used + FrameHead, size);
    used += FrameHead + size;
    if (kind == Ready) {
      worker.state = TWorker::Ready;
    } else if (kind == Answer) {
      answer(std::move(payload));
    } else if (starting) {
      // The runner's own start failed (the brains cannot be bound): nothing to race with.
      Retire(worker);
      throw TPoolError(payload);
    } else {
      TJobFailure failure = Blame(*worker.status, TJobFailure::Error);
      failure.text = std::move(payload);
      End(worker, std::move(failure));
      return TTook::Ended;
    }
  }
  worker.input.erase(0, used);
  if (answered > 0) {
    // Answers read together came over the time since the first of them began.
    const TClock::duration took = (worker.callsSeen - worker.began) / answered;
    worker.pace = worker.pace == TClock::duration::zero() ? took : (3 * worker.pace + took) / 4;
    worker.feed = std::clamp<std::size_t>(
        static_cast<std::size_t>(FeedTime / std::max(worker.pace, TClock::duration(1))),
        std::min(LeastFeed, settings_.perWorker), settings_.perWorker);
    worker.began = worker.callsSeen;
  }
  // An idle worker has nothing to say.
  if (worker.state == TWorker::Ready && worker.sent.empty() && !worker.input.empty())
    return malformed();
  return result;
}

TJobFailure TWorkerPool::Ended(TWorker& worker) {
  // The socket closes as the process ends, a moment before it can be reaped. It is not reaped
  // here: its group must be killed while its id still names it.
  for (int wait = 0; wait < 200; ++wait) {
    if (worker.status->tampered.load(std::memory_order_acquire) != 0)
      return Blame(*worker.status, TJobFailure::Disconnected);
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(worker.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == worker.pid) {
      const bool exited = info.si_code == CLD_EXITED;
      TJobFailure failure = Blame(*worker.status, exited ? TJobFailure::Exit : TJobFailure::Signal);
      failure.code = info.si_status;
      if (!exited && failure.code == SIGSYS)
        failure.call = worker.status->forbidden.load(std::memory_order_relaxed) - 1;
      if (failure.kind == TJobFailure::Signal && worker.status->crash.signal == failure.code)
        failure.crash = std::make_shared<const TCrashRecord>(worker.status->crash);
      return failure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Alive, but its socket is gone: it cannot answer any more.
  return Blame(*worker.status, TJobFailure::Disconnected);
}

void TWorkerPool::End(TWorker& worker, TJobFailure failure) {
  const TWorker::TState state = worker.state;
  std::deque<TWorker::TSent> sent = std::move(worker.sent);
  worker.sent.clear();
  Retire(worker);
  if (state == TWorker::Starting) {
    throw TPoolError(settings_.startFailure ? settings_.startFailure(failure)
                                            : "a worker stopped before it was ready: it " +
                                                  DescribeFailure(failure, settings_.startLimit));
  }
  if (sent.empty()) return;
  // Only the job at work is lost; those behind it never started.
  for (std::size_t i = 1; i < sent.size(); ++i) Wait(sent[i].job, std::move(sent[i].text));
  Lost(sent.front().job, std::move(sent.front().text), std::move(failure));
}

void TWorkerPool::Lost(std::uint64_t job, std::string text, TJobFailure failure) {
  if (settings_.retry) {
    if (std::optional<std::string> again = settings_.retry(job, text, failure)) {
      Wait(job, std::move(*again));
      return;
    }
  }
  Finish(job, TJobResult{std::nullopt, std::move(failure)});
}

void TWorkerPool::Retire(TWorker& worker, bool sweep) {
  worker.socket.Reset();
  worker.exited.Reset();
  if (worker.pid > 0) {
    KillGroupAndReap(worker.pid);
    Discharge(worker.pid);
    worker.pid = -1;
  }
  if (worker.status) munmap(worker.status, sizeof(TWorkerStatus));
  worker.status = nullptr;
  if (worker.ring) munmap(worker.ring, sizeof(TAnswerRing));
  worker.ring = nullptr;
  worker.state = TWorker::Gone;
  if (sweep) KillLeftovers(LiveWorkers());
}

TWorkerPool::TClock::duration TWorkerPool::Nap(TClock::time_point now,
                                               TClock::time_point wake) const {
  // Every worker busy with quick jobs and fed well ahead: a poll would wake for each answer, where
  // a short nap lets each worker's answers gather and sends them without waking anyone.
  TClock::duration nap = MostNap;
  for (const TWorker& w : workers_) {
    if (w.state != TWorker::Ready || w.feed <= LeastFeed || w.sent.size() <= w.feed / 2 ||
        !w.input.empty())
      return {};
    nap = std::min(nap, w.pace * static_cast<int>(w.sent.size() - 1) / 2);
  }
  nap = std::min(nap, wake - now);
  return workers_.empty() || nap < LeastNap ? TClock::duration{} : nap;
}

void TWorkerPool::Run(const TNextJob& next, const TOnResult& done) {
  std::uint64_t taken = 0;  // jobs taken from `next`
  bool exhausted = false;
  finished_.clear();
  finishedFrom_ = 0;
  const auto gone = [](const TWorker& w) { return w.state == TWorker::Gone; };
  const auto due = [&] { return !finished_.empty() && finished_.front().has_value(); };
  for (;;) {
    // A bounded share of results and of jobs a pass, so that workers are fed between shares:
    // a pass through a backlog of thousands left them waiting for the next look.
    std::size_t share = PassShare;
    for (; share > 0 && due(); --share) {
      TJobResult result = std::move(*finished_.front());
      finished_.pop_front();
      done(finishedFrom_++, std::move(result));
    }
    // Enough taken to feed every worker as far ahead as it is fed.
    std::size_t ahead = settings_.ahead;
    if (!aheadGiven_) {
      std::size_t fed = 0;
      for (const TWorker& w : workers_) fed += 2 * w.feed + 2;
      ahead = std::max(ahead, fed);
    }
    for (share = PassShare; share > 0 && !exhausted && taken < finishedFrom_ + ahead; --share) {
      std::optional<std::string> job = next();
      if (!job) {
        exhausted = true;
        break;
      }
      waiting_.emplace_back(taken++, std::move(*job));
    }
    // One new worker a pass: those started already take jobs while the next one forks.
    bool spawned = false;
    while (!waiting_.empty()) {
      // The least loaded worker that has room for a batch: the idle ones first.
      TWorker* chosen = nullptr;
      for (TWorker& w : workers_) {
        if (w.state != TWorker::Ready || w.sent.size() > std::min(w.feed, settings_.perWorker) / 2)
          continue;
        if (!w.sent.empty() && w.sentBytes + JobFrameSize(waiting_.front().second) > MostSentBytes)
          continue;
        if (!chosen || w.sent.size() < chosen->sent.size()) chosen = &w;
      }
      const auto live = workers_.size() - static_cast<std::size_t>(std::count_if(
                                              workers_.begin(), workers_.end(), gone));
      if ((!chosen || !chosen->sent.empty()) && !spawned &&
          live < static_cast<std::size_t>(settings_.workers)) {
        Spawn();
        spawned = true;
        continue;
      }
      if (!chosen) break;
      if (chosen->sent.empty() && chosen->status->tampered.load(std::memory_order_acquire) != 0) {
        End(*chosen, Blame(*chosen->status, TJobFailure::Malformed));  // between jobs: none lost
      } else {
        std::size_t count = std::min(chosen->feed, settings_.perWorker) - chosen->sent.size();
        // The last jobs shared out, so that the workers finish together.
        if (exhausted) count = std::min(count, std::max<std::size_t>(1, waiting_.size() / live));
        Dispatch(*chosen, count);
      }
      std::erase_if(workers_, gone);
    }
    if (exhausted && waiting_.empty() && finishedFrom_ == taken) return;

    const TClock::time_point now = TClock::now();
    TClock::time_point wake = now + std::chrono::milliseconds(settings_.tick ? 100 : 60000);
    std::vector<pollfd>& polled = polled_;
    polled.clear();
    for (const TWorker& worker : workers_) {
      polled.push_back({worker.socket.get(), POLLIN, 0});
      polled.push_back({worker.exited.get(), POLLIN, 0});  // poll passes over -1
      if (!worker.Running()) continue;
      wake = std::min(wake, worker.deadline);
      if (settings_.callLimit.count() > 0)
        wake = std::min(wake, worker.callsSeen + settings_.callLimit / 2);
      // Part of a frame may be a brain's, which the worker's status shows soon after.
      if (!worker.input.empty()) wake = std::min(wake, now + std::chrono::milliseconds(20));
    }
    // Results or jobs left for the next pass: a look at the workers, no wait.
    if (spawned || due() || (!exhausted && taken < finishedFrom_ + ahead)) wake = now;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(wake - now, TClock::duration::zero()));
    if (const TClock::duration nap = Nap(now, wake); nap > TClock::duration::zero()) {
      // Once, so that a signal cuts it short.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(nap).count();
      const timespec span{0, static_cast<long>(ns)};
      nanosleep(&span, nullptr);
      wait = std::chrono::milliseconds(0);
    }
    // A worker busy with jobs wakes a parent that waits as it publishes its next answer; one that
    // published since the last look is looked at at once.
    const bool waits = wait.count() > 0;
    for (const TWorker& worker : workers_) {
      if (!waits || !worker.Running()) continue;
      worker.ring->waiting.store(1, std::memory_order_seq_cst);
      if (worker.ring->written.load(std::memory_order_seq_cst) != worker.ringTaken)
        wait = std::chrono::milliseconds(0);
    }
    if (poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
      throw TPoolError(SystemError("waiting for the workers"));
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      TWorker& worker = workers_[i];
      if (waits && worker.ring) worker.ring->waiting.store(0, std::memory_order_relaxed);
      if (polled[2 * i].revents != 0) {
        ReadFrom(worker);
      } else if (worker.Running() && worker.state == TWorker::Ready &&
                 worker.ring->written.load(std::memory_order_acquire) != worker.ringTaken) {
        ReadFrom(worker, false);
      }
      if (worker.state != TWorker::Gone && polled[2 * i + 1].revents != 0) {
        ReadFrom(worker);  // what it sent before it died
        if (worker.state != TWorker::Gone) End(worker, Ended(worker));
      }
    }
    const TClock::time_point later = TClock::now();
    for (TWorker& worker : workers_) {
      if (!worker.Running()) continue;
      if (worker.status->tampered.load(std::memory_order_acquire) != 0) {
        // A job behind the front did it: the answers before it come first.
        if (!TamperedLater(*worker.status, worker.sent))
          End(worker, Blame(*worker.status, TJobFailure::Malformed));
      } else if (later >= worker.deadline) {
        End(worker, Blame(*worker.status, TJobFailure::TimeLimit));
      } else if (settings_.callLimit.count() > 0) {
        // The activity first: a call under way then, with the count unmoved after, is the one the
        // count has shown since callsSeen.
        const bool calling = worker.status->activity.load(std::memory_order_acquire) != 0;
        const std::uint64_t calls = worker.status->calls.load(std::memory_order_acquire);
        if (calls != worker.calls) {
          worker.calls = calls;
          worker.callsSeen = TClock::now();  // after the read: the call began no later
        } else if (calling && later - worker.callsSeen >= settings_.callLimit) {
          End(worker, Blame(*worker.status, TJobFailure::CallLimit));
        }
      }
    }
    std::erase_if(workers_, gone);
    if (settings_.tick) settings_.tick();
  }
}

std::string DescribeFailure(const TJobFailure& failure, std::chrono::milliseconds timeLimit) {
  switch (failure.kind) {
    case TJobFailure::Signal: {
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
      return "ran past the time limit of " +
             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
    case TJobFailure::CallLimit:
      return "took longer than the call limit over one call";
    case TJobFailure::Malformed:
      return "sent a malformed message";
    case TJobFailure::Disconnected:
      return "closed or replaced its worker's socket";
    case TJobFailure::Error:
      return "failed: " + failure.text;
  }
  return "stopped";
}
}  // namespace skitterun
