#include "stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace skitterun {

namespace {

constexpr std::array<int, 4> Heard{SIGTERM, SIGINT, SIGHUP, SIGCHLD};

// Only the handler writes it, so it is a plain int set before the handlers go in.
volatile sig_atomic_t writeFd = -1;
std::array<struct sigaction, Heard.size()> previous{};
struct sigaction previousPipe {};

void Handle(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  const TStopSignals::TSignal heard{signal, info ? info->si_code : 0, info ? info->si_pid : 0};
  // A full pipe drops the signal: the ones before it say as much.
  [[maybe_unused]] const ssize_t written = write(writeFd, &heard, sizeof heard);
  errno = saved;
}

// The slot whose process `sender` is; 0 for a child of this process that is no host; -1 for none
// of this program's processes, or one that is gone.
int SenderSlot(const THostedLineup& hosts, pid_t sender) {
  const auto hostOf = [&hosts](pid_t pid) {
    for (const auto& brain : hosts) {
      if (brain && pid > 0 && brain->HostPid() == pid) return brain->Slot();
    }
    return 0;
  };
  const pid_t self = getpid();
  pid_t pid = sender;
  // A bound on the climb: the parents of a process change as they end.
  for (int depth = 0; depth < 256 && pid > 1 && pid != self; ++depth) {
    if (const int slot = hostOf(pid)) return slot;
    TProcessStat stat;
    if (!ReadProcessStat(pid, stat)) return -1;
    if (const int slot = hostOf(stat.group)) return slot;
    if (stat.parent == self) return 0;
    pid = stat.parent;
  }
  return -1;
}

}  // namespace

TStopSignals::TStopSignals() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_.Reset(ends[0]);
  write_.Reset(ends[1]);
  writeFd = write_.get();
  struct sigaction action {};
  action.sa_sigaction = Handle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  for (std::size_t i = 0; i < Heard.size(); ++i) sigaction(Heard[i], &action, &previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
}

TStopSignals::~TStopSignals() {
  if (!write_.valid()) return;
  for (std::size_t i = 0; i < Heard.size(); ++i) sigaction(Heard[i], &previous[i], nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
  writeFd = -1;
}

std::vector<TStopSignals::TSignal> TStopSignals::Take() {
  std::vector<TSignal> signals;
  TSignal heard;
  for (;;) {
    const ssize_t got = read(read_.get(), &heard, sizeof heard);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof heard)) break;
    signals.push_back(heard);
  }
  return signals;
}

TStopVerdict JudgeStopSignal(const TStopSignals::TSignal& signal, const THostedLineup& hosts,
                             const std::string& turn) {
  const std::string what = " sent the window " + SignalText(signal.signal) + " at turn " + turn +
                           "; the window does not stop for a brain.";
  // The kernel's own (a terminal's Ctrl+C or hang-up) have no sender to look at.
  if (signal.code == SI_KERNEL || signal.sender <= 0) return {};
  // Only kill(2) and tgkill(2) vouch for their sender; a queued signal names whom it likes, the
  // user or another slot's host.
  if (signal.code != SI_USER && signal.code != SI_TKILL) {
    return {TStopVerdict::Ignore, 0,
            "skitterun: ignored " + SignalText(signal.signal) + " queued in the name of pid " +
                std::to_string(signal.sender) +
                ": the window stops for kill, Ctrl+C or a hang-up."};
  }
  const int slot = SenderSlot(hosts, signal.sender);
  if (slot > 0) {
    return {TStopVerdict::Fault, slot, hosts[static_cast<std::size_t>(slot - 1)]->Label() + what};
  }
  if (slot == 0) {
    return {TStopVerdict::Fault, 0,
            "A process that a brain started and let go of (pid " + std::to_string(signal.sender) +
                ")" + what};
  }
  return {};
}

}  // namespace skitterun
