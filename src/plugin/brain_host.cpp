#include "brain_host.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include "brain_library.h"
#include "host_protocol.h"

extern char** environ;

namespace skitterun {

namespace {

using TClock = std::chrono::steady_clock;

// A host that should have been looking for its call but did not answer at once, for this many calls
// in a row, is not told of its calls for a while.
constexpr int MostMisses = 3;
constexpr auto QuietAfterMisses = std::chrono::seconds(10);

// A line longer than this is passed on in pieces: a brain printing without line ends must not
// fill the program's memory.
constexpr std::size_t MaxLine = 4096;

}  // namespace

std::string SignalText(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  const char* text = strsignal(signal);
  return std::string(text ? text : "signal " + std::to_string(signal)) + " (" +
         (abbreviation ? "SIG" + std::string(abbreviation) : std::to_string(signal)) + ")";
}

namespace {

// How a host ended, as the end of "The brain of ant #3 (Red.so) ...".
struct TEnding {
  std::string verb;
  std::string detail;  // after a colon, or empty
};

TEnding DescribeEnding(int status) {
  if (WIFSIGNALED(status)) return {"crashed", SignalText(WTERMSIG(status))};
  if (WIFEXITED(status) && WEXITSTATUS(status) == LostSocketStatus)
    return {"closed its connection to the program", ""};
  if (WIFEXITED(status)) return {"exited with status " + std::to_string(WEXITSTATUS(status)), ""};
  return {"ended", ""};
}

// The hosts of this process that are not reaped yet. A zombie among its children that is none of
// them was handed over by a brain (a child whose parent ended): nobody else will ever reap it.
class THostPids {
 public:
  static void Add(pid_t pid) {
    const std::lock_guard lock(mutex_);
    pids_.insert(pid);
  }
  static void Remove(pid_t pid) {
    const std::lock_guard lock(mutex_);
    pids_.erase(pid);
  }
  static bool Contains(pid_t pid) {
    const std::lock_guard lock(mutex_);
    return pids_.contains(pid);
  }

 private:
  static inline std::mutex mutex_;
  static inline std::set<pid_t> pids_;
};

bool IsZombie(pid_t pid) {
  TProcessStat stat;
  return ReadProcessStat(pid, stat) && stat.state == 'Z';
}

// Waits a little for a host that closed its socket: it is ending, or its brain closed the socket.
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds patience) {
  const auto until = TClock::now() + patience;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      THostPids::Remove(pid);
      return status;
    }
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (TClock::now() >= until) return std::nullopt;
    usleep(1000);
  }
}

// The whole group goes, the brain's children with it; the host is reaped unless it was already.
// What of the group is handed to this process as the host ends (its watchdog, a brain's children,
// when this process keeps orphans) is reaped too, or each would stay a zombie until the exit.
void KillAndReap(pid_t pid, bool reaped) {
  if (pid <= 0) return;
  if (reaped) {
    kill(-pid, SIGKILL);
  } else {
    KillGroupAndReap(pid);  // by its own id too, in case it never got its own group
    THostPids::Remove(pid);
  }
  // Killed again each round: a process may join the group while it lasts. The bound keeps one that
  // cannot be killed from holding the window.
  for (int round = 0; round < 2000; ++round) {
    const pid_t got = waitpid(-pid, nullptr, WNOHANG);
    if (got > 0) continue;
    if (got < 0 && errno != EINTR) break;  // none of the group is this process's child
    kill(-pid, SIGKILL);
    usleep(500);
  }
  ReapHandedOver();
}

std::uint32_t NextSequence() {
  static std::uint32_t next = 0;  // only ever compared with itself: no state worth an owner
  return ++next;
}

// Moves a descriptor above the ones the host's layout uses, so that the spawn's dup2 steps cannot
// overwrite each other's sources.
TFd Above(int fd) {
  return TFd(fcntl(fd, F_DUPFD_CLOEXEC, 10));
}

}  // namespace

std::filesystem::path FindHelperProgram(std::string_view helper) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path name{helper};
  if (!error) {
    const std::filesystem::path beside = program.parent_path() / name;
    if (std::filesystem::exists(beside, error)) return beside;
    const std::filesystem::path installed =
        (program.parent_path() / ".." / "libexec" / "skitterun" / name).lexically_normal();
    if (std::filesystem::exists(installed, error)) return installed;
  }
  return std::filesystem::path(SKITTERUN_INSTALL_PREFIX) / "libexec" / "skitterun" / name;
}

std::filesystem::path FindBrainHost() {
  return FindHelperProgram(BrainHostName);
}

THostedBrain::THostedBrain(int slot, std::filesystem::path file, const THostSettings& settings)
    : slot_(slot), file_(std::filesystem::absolute(file)), settings_(settings) {
  SlotName(slot);
  host_ = Spawn();
}

THostedBrain::~THostedBrain() {
  outputWatch_ = nullptr;  // whoever watched may be gone already
  Stop(host_);
}

std::string THostedBrain::Label() const {
  return "The brain of ant #" + std::to_string(slot_) + " (" + file_.filename().string() + ")";
}

std::unique_ptr<THostedBrain::THost> THostedBrain::Spawn() const {
  const auto fail = [this](const std::string& what) {
    throw TBrainBindError(SlotLabel(slot_) + SystemError(what));
  };
  auto host = std::make_unique<THost>();
  struct stat info {};
  if (stat(file_.c_str(), &info) == 0) {
    host->device = info.st_dev;
    host->inode = info.st_ino;
    host->size = info.st_size;
    host->modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }

  int sockets[2], watch[2], output[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
    fail("no socket for the brain host");
  TFd windowEnd(sockets[0]), hostEnd(sockets[1]);
  if (pipe2(watch, O_CLOEXEC) != 0) fail("no pipe for the brain host");
  TFd watchRead(watch[0]), watchWrite(watch[1]);
  // A socket rather than a pipe: another process cannot open it through /proc/<host>/fd, so no
  // other brain can print lines that pass for this one's.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) != 0)
    fail("no socket for the brain host");
  TFd outputRead(output[0]), outputWrite(output[1]);
  TFd page;
  host->mailbox = TMailboxMapping::Create(page);
  if (!host->mailbox) fail("no shared page for the brain host");
  shutdown(outputRead.get(), SHUT_WR);
  fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
  const TFd childSocket = Above(hostEnd.get()), childWatch = Above(watchRead.get()),
            childOutput = Above(outputWrite.get()), childPage = Above(page.get());
  if (!childSocket.valid() || !childWatch.valid() || !childOutput.valid() || !childPage.valid())
    fail("no descriptors for the brain host");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childSocket.get(), HostSocketFd);
  posix_spawn_file_actions_adddup2(&actions, childWatch.get(), HostWatchdogFd);
  posix_spawn_file_actions_adddup2(&actions, childPage.get(), HostMailboxFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, HostMailboxFd + 1);

  // Its own process group, the default action for every signal and none blocked, whatever the
  // program set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = settings_.program.string(), slot = std::to_string(slot_),
                    file = file_.string(), parent = std::to_string(getpid());
  std::string sandbox(HostSandboxArgument);
  char* argv[] = {const_cast<char*>(program.c_str()),
                  const_cast<char*>(slot.c_str()),
                  const_cast<char*>(file.c_str()),
                  const_cast<char*>(parent.c_str()),
                  settings_.sandbox ? sandbox.data() : nullptr,
                  nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    throw TBrainBindError(
        SlotLabel(slot_) +
        SystemError("the brain host " + program + " could not be started", spawned));
  }
  host->pid = pid;
  THostPids::Add(pid);
  host->socket = std::move(windowEnd);
  host->watchdog = std::move(watchWrite);
  host->output = std::move(outputRead);
  return host;
}

void THostedBrain::AwaitReady(THost& host) const {
  const std::string what = SlotLabel(slot_) + file_.string();
  const auto deadline = TClock::now() + settings_.startLimit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    if (left.count() <= 0) {
      throw TBrainBindError(what + " did not finish loading within " +
                            std::to_string(settings_.startLimit.count() / 1000) + " s.");
    }
    pollfd polled[2] = {{host.socket.get(), POLLIN, 0}, {host.output.get(), POLLIN, 0}};
    if (poll(polled, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
      throw TBrainBindError(SlotLabel(slot_) + SystemError("waiting for the brain host"));
    if (polled[1].revents) const_cast<THostedBrain*>(this)->Drain(host, false);
    if (!polled[0].revents) continue;
    char packet[MaxPacket];
    const ssize_t got = recv(host.socket.get(), packet, sizeof packet, MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got == 1 && packet[0] == static_cast<char>(THostReply::Ready)) {
      host.ready = true;
      return;
    }
    if (got > 0 && got <= static_cast<ssize_t>(sizeof packet) &&
        packet[0] == static_cast<char>(THostReply::Crashed)) {
      KeepCrash(host, packet, static_cast<std::size_t>(got));
      continue;
    }
    if (got > 1 && got <= static_cast<ssize_t>(sizeof packet) &&
        packet[0] == static_cast<char>(THostReply::BindFailed))
      throw TBrainBindError(std::string(packet + 1, static_cast<std::size_t>(got - 1)));
    if (got <= 0) {
      const_cast<THostedBrain*>(this)->Drain(host, true);
      const std::optional<int> status = Reap(host.pid, std::chrono::milliseconds(500));
      if (status) {
        host.reaped = true;
        const TEnding ending = DescribeEnding(*status);
        const std::string place = WIFSIGNALED(*status) && host.crash
                                      ? CrashPlace(ResolveCrash(*host.crash), {file_})
                                      : std::string();
        throw TBrainBindError(what + " " + ending.verb + " while loading" +
                              (ending.detail.empty() ? "" : ": " + ending.detail) + place + ".");
      }
      throw TBrainBindError(what + " closed its connection to the program while loading.");
    }
    throw TBrainBindError(what + " sent a malformed message while loading.");
  }
}

void THostedBrain::Bind() {
  try {
    AwaitReady(*host_);
  } catch (...) {
    Stop(host_);
    throw;
  }
}

void THostedBrain::Stop(std::unique_ptr<THost>& host) {
  if (!host) return;
  KillAndReap(host->pid, host->reaped);
  Drain(*host, true);
  if (&host == &host_ && host->output.valid() && outputWatch_) outputWatch_(-1);
  host.reset();
}

void THostedBrain::Watched() const {
  if (outputWatch_) outputWatch_(OutputFd());
}

void THostedBrain::SetOutputWatch(std::function<void(int fd)> watch) {
  outputWatch_ = std::move(watch);
  Watched();
}

void THostedBrain::GetReady(std::chrono::microseconds soon) {
  if (!host_ || !host_->ready) return;
  const TClock::time_point now = TClock::now();
  // Not a host found asleep time and again when it should have looked: on a machine that busy a
  // looking host loses its processor, and one woken by its call is back sooner. A slow brain looks
  // the same, and gains little from a look.
  if (now < host_->quietUntil) return;
  // One looking now needs no word for a call that comes at once.
  if (soon.count() == 0 &&
      THostMailbox::StateOf(host_->mailbox->request.load()) == THostMailbox::Looking)
    return;
  const auto micros = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(soon.count(), 0, std::numeric_limits<std::int32_t>::max()));
  char request[RequestSize] = {ComingSoonByte};
  std::memcpy(request + 1, &micros, sizeof micros);
  // Never waits: a host whose socket is full has a call waiting already.
  if (send(host_->socket.get(), request, sizeof request, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) return;
  // It sleeps till WakeAhead before the call, then looks for ComingSoon; a call in that span, with
  // a margin for the host's timer, should find it looking.
  const bool sleeps = soon > WakeAhead;
  const TClock::time_point wakes = now + (sleeps ? soon - WakeAhead : std::chrono::microseconds(0));
  host_->looksFrom =
      wakes + (sleeps ? std::chrono::microseconds(200) : std::chrono::microseconds(0));
  host_->looksUntil = wakes + ComingSoon - std::chrono::microseconds(200);
}

void THostedBrain::DrainOutput() {
  if (host_) Drain(*host_, false);
  if (!settings_.output) Errors().Flush();  // what waited for a slow reader
}

void THostedBrain::Emit(std::string_view line) const {
  if (listener_) listener_(line);
  if (settings_.output) {
    settings_.output(slot_, line);
    return;
  }
  const std::string text = "[" + std::to_string(slot_) + " " + std::string(SlotName(slot_)) + "] " +
                           std::string(line) + "\n";
  Errors().Write(text);  // one write: lines of two brains never mix
}

TErrorLines& THostedBrain::Errors() const {
  return settings_.errors ? *settings_.errors : StandardError();
}

void THostedBrain::Drain(THost& host, bool all) {
  const auto emit = [this](std::string_view line) { Emit(line); };
  char chunk[1 << 14];
  while (host.output.valid()) {
    const ssize_t got = read(host.output.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      // Nothing more can come, and a watch on an ended socket would never rest.
      host.output.Reset();
      if (&host == host_.get() && outputWatch_) outputWatch_(-1);
    }
    if (got <= 0) break;
    host.pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = host.pending.find('\n', start);
      if (end == std::string::npos) break;
      emit(std::string_view(host.pending).substr(start, end - start));
      start = end + 1;
    }
    host.pending.erase(0, start);
    while (host.pending.size() >= MaxLine) {
      emit(std::string_view(host.pending).substr(0, MaxLine));
      host.pending.erase(0, MaxLine);
    }
  }
  if (all && !host.pending.empty()) {
    emit(host.pending);
    host.pending.clear();
  }
}

bool THostedBrain::FileChanged() const {
  if (!host_) return true;
  struct stat info {};
  if (stat(file_.c_str(), &info) != 0) return false;  // gone: nothing new to bind
  const std::int64_t modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return info.st_dev != host_->device || info.st_ino != host_->inode ||
         info.st_size != host_->size || modified != host_->modified;
}

void THostedBrain::Rebind() {
  std::unique_ptr<THost> fresh = Spawn();
  try {
    AwaitReady(*fresh);
  } catch (...) {
    Stop(fresh);
    throw;
  }
  Stop(host_);
  host_ = std::move(fresh);
  Watched();
}

void THostedBrain::KeepCrash(THost& host, const char* packet, std::size_t size) const {
  if (size != ReplyHead + sizeof(TCrashRecord)) return;
  host.crash = std::make_unique<TCrashRecord>();
  std::memcpy(static_cast<void*>(host.crash.get()), packet + ReplyHead, sizeof(TCrashRecord));
  // While it loads, the loader knows the host's private copy of the slot file only by the copy's
  // descriptor, which is gone with the host: the file is the same.
  const std::string copies = "/proc/" + std::to_string(host.pid) + "/fd/";
  const std::string file = file_.string();
  for (auto& name : host.crash->modules) {
    if (std::string_view(name, strnlen(name, sizeof name)).starts_with(copies) &&
        file.size() < sizeof name)
      std::memcpy(name, file.c_str(), file.size() + 1);
  }
}

void THostedBrain::Fault(TBrainEntry entry, const std::string& verb, const std::string& tail,
                         std::vector<std::string> frames) {
  const std::string turn = settings_.turn ? settings_.turn() : std::string();
  const std::string where =
      " in " + std::string(EntryName(entry)) +
      (entry == TBrainEntry::Reset || turn.empty() ? " while being placed" : " at turn " + turn);
  std::string text = Label() + " " + verb + where + tail;
  if (text.back() != '.') text += '.';
  const bool colon = tail.starts_with(": ");
  TBrainError error(text, colon ? tail.substr(2) : std::string(), colon ? verb : verb + tail);
  error.SetFrames(std::move(frames));
  std::int32_t turnNumber = 0;
  std::from_chars(turn.data(), turn.data() + turn.size(), turnNumber);
  Stop(host_);
  Emit(FaultLine(entry, turnNumber, error.Fault()));
  // The fresh host loads while the race goes on; the slot's next call, at its next placement,
  // waits for it.
  try {
    host_ = Spawn();
    Watched();
  } catch (const std::exception&) {
    // tried again at that call, which says why it cannot start
  }
  throw error;
}

std::uint8_t THostedBrain::Ask(TBrainEntry entry, std::string* name) {
  if (!host_ || !host_->ready) {
    try {
      if (!host_) {
        host_ = Spawn();
        Watched();
      }
      AwaitReady(*host_);
    } catch (const std::exception& e) {
      Stop(host_);
      throw TBrainError(Label() + " could not be started again: " + e.what(), e.what(),
                        "could not be started again");
    }
  }
  THost& host = *host_;
  const TClock::time_point asked = TClock::now();
  const bool looking = asked >= host.looksFrom && asked < host.looksUntil;
  // After a call it looks only QuickAnswer: a later one finds it asleep unless told again.
  host.looksUntil = {};
  drawnInCall_ = 0;
  if (entry == TBrainEntry::Reset) drawnInRace_ = 0;
  const std::uint32_t sequence = NextSequence();
  const auto byte = static_cast<std::uint8_t>(RequestByte(entry));
  THostMailbox& mailbox = *host.mailbox.get();
  if (!mailbox.Post(sequence, byte)) {
    char request[RequestSize];
    request[0] = static_cast<char>(byte);
    std::memcpy(request + 1, &sequence, sizeof sequence);
    SendAll(host.socket.get(), request, sizeof request);  // a dead host is seen below, as its end
  }

  const auto started = TClock::now();
  // A quick brain answers within microseconds: looking again for a moment is cheaper than going
  // to sleep in poll and being woken. A plain answer comes on the page (a name never does); the
  // rest, and an end, on the socket.
  const bool plain = entry != TBrainEntry::Reset;
  std::optional<std::uint8_t> paged;
  bool onSocket = false;
  for (;;) {
    if (plain && (paged = mailbox.Answer(sequence))) break;
    onSocket = mailbox.OnSocket(sequence);
    if (onSocket || TClock::now() - started >= QuickAnswer) break;
  }
  if (!paged && !onSocket) {
    paged = mailbox.Wait(sequence);
    if (!plain) paged.reset();
  }
  if (looking) host.misses = paged || onSocket ? 0 : host.misses + 1;
  if (host.misses >= MostMisses) {
    host.misses = 0;
    host.quietUntil = asked + QuietAfterMisses;
  }
  if (paged) return *paged;
  char packet[MaxPacket];
  bool patient = settings_.watcher == nullptr;
  for (;;) {
    int timeout = -1;
    if (!patient) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          started + settings_.patience - TClock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    pollfd polled[2] = {{host.socket.get(), POLLIN, 0}, {host.output.get(), POLLIN, 0}};
    const int ready = poll(polled, 2, timeout);
    if (ready < 0 && errno != EINTR)
      Fault(entry, "could not be heard", ": " + std::string(std::strerror(errno)));
    if (polled[1].revents) Drain(host, false);
    if (ready == 0 && !patient) {
      TSlowCall slow{slot_,
                     file_.filename().string(),
                     EntryName(entry),
                     settings_.turn ? settings_.turn() : std::string(),
                     started,
                     host.socket.get()};
      if (!settings_.watcher->Wait(slow)) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(TClock::now() - started).count();
        Fault(entry, "was stopped", " after thinking for " + std::to_string(seconds) + " s");
      }
      patient = true;  // the answer is there now
      continue;
    }
    if (!polled[0].revents) continue;

    const ssize_t got = recv(host.socket.get(), packet, sizeof packet, MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (const std::optional<std::uint8_t> answer = Heard(entry, name, sequence, packet, got))
      return *answer;
  }
}

std::optional<std::uint8_t> THostedBrain::Heard(TBrainEntry entry, std::string* name,
                                                std::uint32_t sequence, const char* packet,
                                                ssize_t got) {
  THost& host = *host_;
  if (got <= 0) {
    Drain(host, true);
    const std::optional<int> status = Reap(host.pid, std::chrono::milliseconds(500));
    if (!status) Fault(entry, "closed its connection to the program", "");
    host.reaped = true;
    const TEnding ending = DescribeEnding(*status);
    std::string place;
    std::vector<std::string> frames;
    if (WIFSIGNALED(*status) && host.crash) {
      const std::vector<TCrashFrame> resolved = ResolveCrash(*host.crash);
      place = CrashPlace(resolved, {file_});
      for (const TCrashFrame& frame : resolved) frames.push_back(FrameWithLibrary(frame));
    }
    Fault(entry, ending.verb, ending.detail.empty() ? "" : ": " + ending.detail + place,
          std::move(frames));
  }
  const auto size = static_cast<std::size_t>(got);
  std::uint32_t echoed = 0;
  if (size >= ReplyHead && size <= MaxPacket) std::memcpy(&echoed, packet + 1, sizeof echoed);
  const std::string_view payload = size >= ReplyHead && size <= MaxPacket
                                       ? std::string_view(packet + ReplyHead, size - ReplyHead)
                                       : std::string_view();
  if (size < ReplyHead || size > MaxPacket || echoed != sequence)
    Fault(entry, "sent a malformed reply", "");
  switch (static_cast<THostReply>(packet[0])) {
    case THostReply::Answer:
      if (entry != TBrainEntry::Reset && payload.size() == 1)
        return static_cast<std::uint8_t>(payload[0]);
      break;
    case THostReply::Name:
      if (entry == TBrainEntry::Reset && name) {
        name->assign(payload);
        return 0;
      }
      break;
    case THostReply::Threw:
      Fault(entry, "threw an exception", ": " + std::string(payload));
    case THostReply::Forked:
      Fault(entry, std::string(ForkedCopyFault), "");
    case THostReply::Crashed:
      KeepCrash(host, packet, size);
      return std::nullopt;  // its end comes next
    case THostReply::Drawn: {
      TCanvasOps ops;
      try {
        ops = DecodeCanvasOps(payload);
      } catch (const std::invalid_argument&) {
        Fault(entry, "sent a malformed reply", "");
      }
      for (TCanvasOp& op : ops) {
        // Room for the host's line about its caps, beyond them.
        constexpr std::size_t Slack = CanvasLineBytes;
        if (drawnInCall_ >= CanvasCallOps + Slack || drawnInRace_ >= CanvasRaceOps + Slack) break;
        drawnInCall_ += CanvasOpWeight(op);
        drawnInRace_ += CanvasOpWeight(op);
        if (op.kind == TCanvasOp::Log) Emit(op.text);
        canvasOps_.push_back(std::move(op));
      }
      return std::nullopt;  // the answer comes after what was drawn
    }
    default:
      break;
  }
  Fault(entry, "sent a malformed reply", "");
}

std::string THostedBrain::Reset() {
  std::string name;
  Ask(TBrainEntry::Reset, &name);
  return name;
}

std::uint8_t THostedBrain::YouAreFacingAWall() {
  return Ask(TBrainEntry::YouAreFacingAWall, nullptr);
}

std::uint8_t THostedBrain::YouAreNotFacingAWall() {
  return Ask(TBrainEntry::YouAreNotFacingAWall, nullptr);
}

void ReapHandedOver() {
  for (const pid_t pid : ChildProcesses()) {
    if (!THostPids::Contains(pid) && IsZombie(pid)) waitpid(pid, nullptr, WNOHANG);
  }
}

TErrorLines::TErrorLines(int fd, std::size_t bound) : fd_(fd), bound_(bound) {}

TErrorLines::~TErrorLines() {
  Flush();
}

std::size_t TErrorLines::Waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_.size() - written_;
}

std::uint64_t TErrorLines::Dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

// Finds how to write to fd_ without waiting. A dup would share fd_'s open file, so setting
// O_NONBLOCK on it would reach every process that shares the terminal or pipe: the file is opened
// again instead. A regular file never holds a writer up; a socket takes MSG_DONTWAIT.
void TErrorLines::Aim() {
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    aimed_ = false;
    own_.Reset();
    way_ = TWay::Write;
    return;
  }
  if (aimed_ && info.st_dev == device_ && info.st_ino == inode_) return;
  aimed_ = true;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  own_.Reset();
  way_ = TWay::Write;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return;
  if (S_ISSOCK(info.st_mode)) {
    way_ = TWay::Send;
    return;
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  own_.Reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // Else only as much as poll says fits, a pipe's atomic size at a time.
  if (!own_.valid()) way_ = TWay::Poll;
}

long TErrorLines::WriteNow(const char* data, std::size_t size) {
  switch (way_) {
    case TWay::Send:
      return send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case TWay::Poll: {
      pollfd polled{fd_, POLLOUT, 0};
      if (poll(&polled, 1, 0) != 1 || !(polled.revents & POLLOUT)) {
        errno = EAGAIN;
        return -1;
      }
      return write(fd_, data, std::min<std::size_t>(size, PIPE_BUF));
    }
    case TWay::Write:
      break;
  }
  return write(own_.valid() ? own_.get() : fd_, data, size);
}

void TErrorLines::FlushLocked() {
  Aim();
  while (written_ < waiting_.size()) {
    const long got = WriteNow(waiting_.data() + written_, waiting_.size() - written_);
    if (got > 0) {
      written_ += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    written_ = waiting_.size();  // nobody reads any more: nothing to keep for
  }
  if (written_ == waiting_.size()) {
    waiting_.clear();
    written_ = 0;
  } else if (written_ > waiting_.size() / 2) {
    waiting_.erase(0, written_);
    written_ = 0;
  }
}

void TErrorLines::Write(std::string_view lines) {
  const std::lock_guard lock(mutex_);
  FlushLocked();
  // Only once half the room is free again, so that a slow reader gets a notice per stretch of
  // lost lines rather than one between every two lines.
  if (dropped_ > 0 && waiting_.size() - written_ > bound_ / 2) {
    dropped_ += static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
    return;
  }
  if (dropped_ > 0) {
    waiting_ += "skitterun: standard error was not read: " + std::to_string(dropped_) +
                (dropped_ == 1 ? " line" : " lines") + " dropped.\n";
    dropped_ = 0;
  }
  if (waiting_.size() - written_ + lines.size() > bound_) {
    dropped_ += static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
    return;
  }
  waiting_.append(lines);
  FlushLocked();
}

void TErrorLines::Flush() {
  {
    const std::lock_guard lock(mutex_);
    FlushLocked();
    if (dropped_ == 0 || waiting_.size() - written_ > bound_ / 2) return;
  }
  Write({});  // the notice, now that there is room for it
}

TErrorLines& StandardError() {
  static TErrorLines lines(STDERR_FILENO);
  return lines;
}

TOrphanKeeper::TOrphanKeeper() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

TOrphanKeeper::~TOrphanKeeper() {
  KillLeftovers({});
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

THostedLineup StartBrainHosts(const std::vector<std::filesystem::path>& folders,
                              const THostSettings& settings) {
  THostedLineup lineup;
  // Without it no slot can start, and copying brains would not help: one line says so.
  if (access(settings.program.c_str(), X_OK) != 0) {
    const int error = errno;
    throw TBrainBindError("Skitterun cannot start: its brain host " + settings.program.string() +
                          " cannot be run: " + std::strerror(error) + ".\nIt belongs beside the " +
                          "program, or in libexec/skitterun of an installed copy: install the " +
                          "program whole (make install, or the package), or build it again.");
  }
  std::vector<std::string> problems;
  std::vector<int> failed;
  const auto fail = [&](int slot, const std::string& problem) {
    problems.push_back(problem);
    failed.push_back(slot);
  };
  // Every host starts before any is waited for, so that the six load at once.
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::filesystem::path file = FindBrainFile(slot, folders);
    try {
      if (file.empty())
        throw TBrainBindError(SlotLabel(slot) + BrainFileName(slot) + " was not found.");
      lineup[static_cast<std::size_t>(slot - 1)] =
          std::make_unique<THostedBrain>(slot, file, settings);
    } catch (const TBrainBindError& e) {
      fail(slot, e.what());
    }
  }
  std::filesystem::path example;
  for (auto& brain : lineup) {
    if (!brain) continue;
    try {
      brain->Bind();
      if (example.empty()) example = brain->File();
    } catch (const TBrainBindError& e) {
      fail(brain->Slot(), e.what());
      brain.reset();
    }
  }
  if (!problems.empty()) {
    // In slot order, as the report lists them.
    std::vector<std::pair<int, std::string>> sorted;
    for (std::size_t i = 0; i < failed.size(); ++i) sorted.emplace_back(failed[i], problems[i]);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      failed[i] = sorted[i].first;
      problems[i] = sorted[i].second;
    }
    throw TBrainBindError(BindReport(problems, failed, folders, example));
  }
  return lineup;
}

}  // namespace skitterun
