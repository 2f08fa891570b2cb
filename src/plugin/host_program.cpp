#include "host_program.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/fork_guard.h"
#include "base/posix.h"
#include "brain_library.h"
#include "host_mailbox.h"
#include "host_protocol.h"
#include "sandbox/sandbox.h"

extern char** environ;

namespace skitterun {

using TClock = std::chrono::steady_clock;

namespace {

constexpr const char* WatchdogArgument = "--watchdog";

// The watchdog: a child of the host that holds only the read end of a pipe whose write end only
// the program holds. Its end means the program is gone, however it ended (a SIGKILL included, which
// a parent-death signal would reach only the host with, not the brain's own children). It runs
// this program afresh rather than a fork of it, so that a debugger following the window's children
// sees each of them run a program of its own.
void StartWatchdog() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_addclose(&actions, HostSocketFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, HostWatchdogFd + 1);
  const std::string name(BrainHostName);
  std::string group = std::to_string(getpgrp());
  char* argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>(WatchdogArgument),
                  group.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns once the child runs the program, its descriptors settled: a socket the
  // host closes closes then.
  if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) _exit(1);
  posix_spawn_file_actions_destroy(&actions);
  close(HostWatchdogFd);
}

// The watchdog's own run: only in the group its host named, with the pipe where the host leaves
// it; anywhere else the whole group it would kill is not its to kill. Its parent is not asked:
// a host killed while its watchdog starts has left it to another parent, and the group still has
// to go.
int WatchdogMain(std::string_view group) {
  struct stat lifeline {};
  if (group != std::to_string(getpgrp()) || fstat(HostWatchdogFd, &lifeline) != 0 ||
      !S_ISFIFO(lifeline.st_mode))
    return 2;
  // Nobody may write into its lifeline through /proc: a byte there would kill the group.
  CloseToOtherProcesses();
  char byte;
  while (read(HostWatchdogFd, &byte, 1) != 0 && errno == EINTR) {
  }
  kill(0, SIGKILL);
  return 0;
}

// The socket the host was started with, as it was then.
struct stat hostSocket {};

// The call under way, whose number a crash's packet carries, and where the crash is noted.
volatile std::uint32_t callSequence = 0;
TCrashRecord crashRecord;

// The page shared with the program, and whether this host looks for a call there.
THostMailbox* mailbox = nullptr;
std::optional<TMailboxLook> look;

// In the crash handler: one send, which is async-signal-safe, and nothing that allocates.
void TellCrash(const TCrashRecord& record) {
  char packet[ReplyHead + sizeof record];
  packet[0] = static_cast<char>(THostReply::Crashed);
  const std::uint32_t sequence = callSequence;
  std::memcpy(packet + 1, &sequence, sizeof sequence);
  std::memcpy(packet + ReplyHead, &record, sizeof record);
  // Safe in a handler, the word being lock-free: the page sends the program to the socket for it.
  if (mailbox) mailbox->ReplyOnSocket(sequence);
  send(HostSocketFd, packet, sizeof packet, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The program is gone, or the brain took the host's socket away.
[[noreturn]] void Leave() {
  struct stat now {};
  const bool ours = fstat(HostSocketFd, &now) == 0 && now.st_ino == hostSocket.st_ino &&
                    now.st_dev == hostSocket.st_dev;
  _exit(ours ? 0 : LostSocketStatus);
}

void Send(THostReply kind, std::uint32_t sequence, std::string_view payload) {
  std::string packet(1, static_cast<char>(kind));
  packet.append(reinterpret_cast<const char*>(&sequence), sizeof sequence);
  packet.append(payload.substr(0, MaxPacket - ReplyHead));
  if (send(HostSocketFd, packet.data(), packet.size(), MSG_NOSIGNAL) < 0) Leave();
}

// Operations whole in each packet, so that each decodes on its own.
bool SendDrawn(TCanvasRecorder& canvas, std::uint32_t sequence) {
  if (!canvas.HasOps()) return false;
  const TCanvasOps ops = canvas.Take();
  TCanvasOps part;
  std::size_t bytes = 0;
  for (const TCanvasOp& op : ops) {
    const std::size_t size = EncodeCanvasOps({op}).size();
    if (bytes + size > MaxPacket - ReplyHead && !part.empty()) {
      Send(THostReply::Drawn, sequence, EncodeCanvasOps(part));
      part.clear();
      bytes = 0;
    }
    part.push_back(op);
    bytes += size;
  }
  if (!part.empty()) Send(THostReply::Drawn, sequence, EncodeCanvasOps(part));
  return true;
}

void BindFailed(const std::string& text) {
  std::string packet(1, static_cast<char>(THostReply::BindFailed));
  packet += text.substr(0, MaxPacket - 1);
  send(HostSocketFd, packet.data(), packet.size(), MSG_NOSIGNAL);
}

// The program shows what the host prints under the brain's slot.
void SayForbidden(int call) {
  const char* name = ForbiddenCallName(call);
  const std::string_view head = "made a forbidden system call (";
  (void)!write(STDERR_FILENO, head.data(), head.size());
  if (name) (void)!write(STDERR_FILENO, name, std::strlen(name));
  (void)!write(STDERR_FILENO, ")\n", 2);
}

// Reading only the system's libraries and the folder of the brain's file (and of its target).
void EnterHostSandbox(const std::filesystem::path& file) {
  TSandboxRules rules;
  rules.readable = FoldersOf({file});
  rules.forbidden = SayForbidden;
  EnterSandbox(rules);
}

// How often a looking host looks at its socket too: a word that a call is coming, a call that
// came while it slept, or the program's end come there.
constexpr auto SocketLookEvery = std::chrono::microseconds(2);

// Whether the brain left the host's socket alone in its call: still a socket there, with nothing
// in it that the host sent and the program has not read. What a brain wrote there, or put in its
// place, must be heard in the call it came in, before an answer on the page could pass it.
bool SocketUntouched() {
  int queued = 0;
  return ioctl(HostSocketFd, SIOCOUTQ, &queued) == 0 && queued == 0;
}

// Looks for `span` at the page and now and then at the socket: the call from the page, or 0 with
// what the socket gave in `got` (-1 when it gave nothing).
std::uint64_t LookForCall(TClock::duration span, char* packet, std::size_t size, ssize_t& got) {
  look->Start();
  const TClock::time_point start = TClock::now();
  TClock::time_point socketLooked = start - SocketLookEvery;
  for (TClock::time_point now = start; now - start < span; now = TClock::now()) {
    if (const std::uint64_t call = look->Take()) return call;
    if (now - socketLooked >= SocketLookEvery) {
      socketLooked = now;
      got = recv(HostSocketFd, packet, size, MSG_TRUNC | MSG_DONTWAIT);
      if (got >= 0 || (errno != EAGAIN && errno != EINTR)) return 0;
      // Kept warm, as the socket's look is: cold, its system call would cost a paced call
      // several microseconds.
      SocketUntouched();
    }
  }
  got = -1;
  return look->Stop();
}

// A request packet as a word of the page, or 0 for a malformed one.
std::uint64_t FromPacket(const char* packet, ssize_t got) {
  if (got != static_cast<ssize_t>(RequestSize)) return 0;
  std::uint32_t sequence;
  std::memcpy(&sequence, packet + 1, sizeof sequence);
  return THostMailbox::Word(sequence, static_cast<std::uint8_t>(packet[0]), THostMailbox::Request);
}

// A reply's last packet, after the page says that the reply is on the socket.
void SendLast(THostReply kind, std::uint32_t sequence, std::string_view payload) {
  mailbox->ReplyOnSocket(sequence);
  Send(kind, sequence, payload);
}

// Answers one call: a plain answer through the page, the rest on the socket. False for a request
// that names no entry point.
bool Call(TLibraryBrain& brain, char byte, std::uint32_t sequence) {
  TCanvasRecorder& canvas = brain.Canvas();
  try {
    const TBrainEntry entry = RequestEntry(byte);
    switch (entry) {
      case TBrainEntry::Reset: {
        const std::string name = brain.Reset();
        look->Start();
        SendDrawn(canvas, sequence);
        SendLast(THostReply::Name, sequence, name);
        return true;
      }
      case TBrainEntry::YouAreFacingAWall:
      case TBrainEntry::YouAreNotFacingAWall: {
        const char answer = static_cast<char>(entry == TBrainEntry::YouAreFacingAWall
                                                  ? brain.YouAreFacingAWall()
                                                  : brain.YouAreNotFacingAWall());
        look->Start();
        const std::string_view reply(&answer, 1);
        if (SendDrawn(canvas, sequence) || !SocketUntouched()) {
          SendLast(THostReply::Answer, sequence, reply);
          return true;
        }
        if (mailbox->LeaveAnswer(sequence, static_cast<std::uint8_t>(answer)))
          Send(THostReply::Answer, sequence, reply);
        return true;
      }
      default:
        return false;
    }
  } catch (const TBrainForkError&) {
    look->Start();
    SendLast(THostReply::Forked, sequence, {});
  } catch (const TBrainError& e) {
    look->Start();
    SendDrawn(canvas, sequence);
    SendLast(THostReply::Threw, sequence, e.Reason());
  }
  return true;
}

}  // namespace

int BrainHostMain(int argc, char* argv[]) {
  if (argc == 3 && std::string_view(argv[1]) == WatchdogArgument) return WatchdogMain(argv[2]);
  const bool sandboxed = argc == 5 && argv[4] == HostSandboxArgument;
  if (argc != 4 && !sandboxed) {
    std::fprintf(stderr, "%s is started by skitterun, one for each brain slot.\n",
                 std::string(BrainHostName).c_str());
    return 2;
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (std::to_string(getppid()) != argv[3]) return 1;  // the program is gone already
  int slot = 0;
  try {
    slot = std::stoi(argv[1]);
    SlotName(slot);
  } catch (const std::exception&) {
    return 2;
  }
  if (fstat(HostSocketFd, &hostSocket) != 0) return 1;
  const TMailboxMapping page = TMailboxMapping::Map(HostMailboxFd);
  close(HostMailboxFd);
  if (!page) return 1;
  mailbox = page.get();
  look.emplace(*mailbox);
  // Line by line, so that what a brain prints reaches the program as it prints it.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  StartWatchdog();
  // A copy of the host a brain forks must never answer for it.
  GuardForks({HostSocketFd}, {{mailbox, HostMailboxSize}});

  // Before the library loads, so that a crash in its initialisers is placed too.
  CatchCrashes(&crashRecord, TellCrash);
  std::unique_ptr<TLibraryBrain> brain;
  try {
    if (sandboxed) EnterHostSandbox(argv[2]);
    // From a copy of its own: a slot file written over in place, by a brain or by its author,
    // never changes the brain under way.
    brain = std::make_unique<TLibraryBrain>(slot, argv[2], TLibraryBrain::TLoad::PrivateCopy);
  } catch (const TSandboxError& e) {
    BindFailed(SlotLabel(slot) + "the sandbox could not be entered: " + e.what());
    return 0;
  } catch (const TBrainBindError& e) {
    BindFailed(e.what());
    return 0;
  }
  const char ready = static_cast<char>(THostReply::Ready);
  if (send(HostSocketFd, &ready, 1, MSG_NOSIGNAL) < 0) return 0;
  brain->Canvas().SetRecording(brain->UsesCanvas());

  TClock::duration span = QuickAnswer;
  for (;;) {
    char packet[MaxPacket];
    ssize_t got = -1;
    // Questions that come back to back are answered sooner with a moment's look than after a
    // sleep; paced turns cost a host no more than that moment of a core per call.
    std::uint64_t call = LookForCall(span, packet, sizeof packet, got);
    span = QuickAnswer;
    if (!call && got < 0) {
      call = look->Stop();
      while (!call && (got = recv(HostSocketFd, packet, sizeof packet, MSG_TRUNC)) < 0 &&
             errno == EINTR) {
      }
    }
    if (!call) {
      if (got <= 0) Leave();  // the program is done with this brain, or the brain with the socket
      call = FromPacket(packet, got);
      if (!call) return 3;
    }
    if (THostMailbox::ByteOf(call) == static_cast<std::uint8_t>(ComingSoonByte)) {
      // Asleep on the page first: a call while it sleeps must come on the socket to wake it.
      const std::uint64_t mailed = look->Stop();
      if (!mailed) {
        const auto sleep = std::chrono::microseconds(THostMailbox::SequenceOf(call)) - WakeAhead;
        if (sleep.count() > 0) {
          pollfd soon{HostSocketFd, POLLIN, 0};
          const timespec until{static_cast<time_t>(sleep.count() / 1000000),
                               static_cast<long>(sleep.count() % 1000000 * 1000)};
          ppoll(&soon, 1, &until, nullptr);
        }
        span = ComingSoon;
        continue;
      }
      call = mailed;
    }
    look->Stop();  // while the brain thinks, a call can only wait on the socket
    callSequence = THostMailbox::SequenceOf(call);
    if (!Call(*brain, static_cast<char>(THostMailbox::ByteOf(call)), callSequence)) return 3;
    std::fflush(stdout);
  }
}

}  // namespace skitterun
