#pragma once

// Each slot's brain in a process of its own (the brain host), so that a brain that crashes, exits
// or never answers costs only its call and never the window. This is the program's side; the host's
// is host_program.h, and what passes between them host_protocol.h.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/posix.h"
#include "brain_canvas.h"
#include "crash_place.h"
#include "host_mailbox.h"
#include "maze/consts.h"
#include "race/brain.h"

namespace skitterun {

// Where a helper program of ours is: beside the running program, else in the installed copy's
// libexec.
std::filesystem::path FindHelperProgram(std::string_view name);
// The brain host's.
std::filesystem::path FindBrainHost();

// "Segmentation fault (SIGSEGV)".
std::string SignalText(int signal);

// A call that has run past the patience threshold, as the one waiting for it sees it.
struct TSlowCall {
  int slot = 0;
  std::string file;        // the slot file's name, "Red.so"
  std::string_view entry;  // "YouAreFacingAWall"
  std::string turn;        // the turn counter as shown; "0" during the placement
  std::chrono::steady_clock::time_point started;
  int fd = -1;  // readable once the answer, or the host's end, has arrived
};

// Waits for a slow call. The window shows a box with a "Stop Brain" button; headless callers wait.
class TSlowCallWatcher {
 public:
  virtual ~TSlowCallWatcher() = default;
  // Returns true when `call.fd` has become readable, false when the user wants the brain stopped.
  virtual bool Wait(const TSlowCall& call) = 0;
};

// Lines for standard error that never hold up the caller, whatever reads it (a paused pager, a
// full pipe): what cannot be written at once waits, up to `bound` bytes, and goes out as the reader
// takes it; past the bound lines are dropped, and once there is room again a line says how many.
class TErrorLines {
 public:
  explicit TErrorLines(int fd, std::size_t bound = std::size_t{1} << 20);
  ~TErrorLines();
  TErrorLines(const TErrorLines&) = delete;
  TErrorLines& operator=(const TErrorLines&) = delete;

  // One or more whole lines, their ends included; written whole or dropped whole.
  void Write(std::string_view lines);
  // Writes what waits, as far as the reader takes it now.
  void Flush();
  std::size_t Waiting() const;
  // Lines dropped since the last line saying so.
  std::uint64_t Dropped() const;

 private:
  enum class TWay { Write, Send, Poll };
  void Aim();
  void FlushLocked();
  long WriteNow(const char* data, std::size_t size);

  int fd_;
  std::size_t bound_;
  mutable std::mutex mutex_;
  TFd own_;  // fd_ opened afresh without blocking, when that takes
  TWay way_ = TWay::Write;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool aimed_ = false;
  std::string waiting_;
  std::size_t written_ = 0;  // of waiting_
  std::uint64_t dropped_ = 0;
};

// The program's standard error, for every line it writes while the window runs.
TErrorLines& StandardError();

// What a host says about the brain's printed lines: one call per whole line, without its end.
using TBrainOutput = std::function<void(int slot, std::string_view line)>;

// The shared settings of the six hosts.
struct THostSettings {
  std::filesystem::path program = FindBrainHost();
  // How long a start-up may take before it fails.
  std::chrono::milliseconds startLimit{10000};
  TSlowCallWatcher* watcher = nullptr;  // none: wait as long as it takes
  // How long a call may take before the watcher is asked: the watcher's owner says.
  std::chrono::milliseconds patience{};
  TBrainOutput output;                // none: the lines go to `errors`, prefixed
  TErrorLines* errors = nullptr;      // none: StandardError()
  std::function<std::string()> turn;  // the turn counter, for the messages
  // Each host enters the sandbox (sandbox/sandbox.h) before it binds its brain.
  bool sandbox = false;
};

// One slot's brain through its host. A fault of the brain (a signal, an exit, an exception it
// threw, a malformed reply, being stopped) raises TBrainError that says which ant, file, entry
// point and turn, and how, after its line for the inspector and standard error ("Crashed at turn
// 100 in YouAreFacingAWall: ..."); a fresh host then loads the library anew in the background, for
// the slot's next placement.
class THostedBrain final : public TBrain {
 public:
  // Starts the host; Bind() waits for it. Raises TBrainBindError when it cannot start at all.
  THostedBrain(int slot, std::filesystem::path file, const THostSettings& settings);
  ~THostedBrain() override;
  THostedBrain(const THostedBrain&) = delete;
  THostedBrain& operator=(const THostedBrain&) = delete;

  std::string Reset() override;
  std::uint8_t YouAreFacingAWall() override;
  std::uint8_t YouAreNotFacingAWall() override;

  // Waits until the started host has bound its library. Raises TBrainBindError naming the slot
  // and file when it could not (the loader's text, or how the host died).
  void Bind();
  // The file was replaced since it was bound (another inode, size or modification time).
  bool FileChanged() const;
  // Binds the slot's file afresh in a new host; on failure raises TBrainBindError and keeps the
  // brain that was there.
  void Rebind();

  int Slot() const { return slot_; }
  // "The brain of ant #3 (Red.so)", as its faults begin.
  std::string Label() const;
  const std::filesystem::path& File() const { return file_; }
  pid_t HostPid() const { return host_ ? host_->pid : -1; }
  // The socket the brain prints into; DrainOutput() reads what is there without blocking.
  int OutputFd() const { return host_ ? host_->output.get() : -1; }
  void DrainOutput();
  // Told the socket to watch for the brain's printed lines whenever it changes: a fresh host's,
  // or -1 before the old one closes or once it has ended. Told the present one at once.
  void SetOutputWatch(std::function<void(int fd)> watch);
  // Tells the host a call is coming in `soon`, so that it is awake to answer at once; a host that
  // is not ready, or whose socket is full, is left as it is, and so for a while is one found asleep
  // time and again when it should have looked (a machine too busy for looks, or a brain slower than
  // QuickAnswer): its calls wake it.
  void GetReady(std::chrono::microseconds soon = {});
  // What the brain drew on its canvas since this was last called, in order; its log lines have
  // also gone where its printed lines go.
  TCanvasOps TakeCanvasOps() { return std::exchange(canvasOps_, {}); }
  // Hears each whole line the brain prints as well, wherever the settings send it; none: nobody.
  void SetListener(std::function<void(std::string_view line)> listener) {
    listener_ = std::move(listener);
  }

 private:
  struct THost {
    pid_t pid = -1;  // and its process group
    bool reaped = false;
    bool ready = false;  // it has bound its library
    TFd socket;
    TFd watchdog;  // the write end: the host's watchdog sees its end when this process is gone
    TFd output;
    TMailboxMapping mailbox;
    std::string pending;                  // the start of a line not yet ended
    std::unique_ptr<TCrashRecord> crash;  // what its crash handler sent, just before it ended
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    // When the host looks for a call after the last word that one is coming.
    std::chrono::steady_clock::time_point looksFrom{};
    std::chrono::steady_clock::time_point looksUntil{};
    std::chrono::steady_clock::time_point quietUntil{};  // not told of calls till then
    int misses = 0;  // calls in a row it was told of and did not answer at once
  };

  std::unique_ptr<THost> Spawn() const;
  void AwaitReady(THost& host) const;
  void Stop(std::unique_ptr<THost>& host);
  void Drain(THost& host, bool all);
  void Watched() const;
  void Emit(std::string_view line) const;
  TErrorLines& Errors() const;
  std::uint8_t Ask(TBrainEntry entry, std::string* name);
  // What one packet from the host says: the answer, or none yet (more is to come). Raises the
  // call's fault for an ending, a malformed packet or what the brain threw.
  std::optional<std::uint8_t> Heard(TBrainEntry entry, std::string* name, std::uint32_t sequence,
                                    const char* packet, ssize_t got);
  // Restarts the host and raises the error: "<label> <verb> in <entry> at turn <n><tail>."
  [[noreturn]] void Fault(TBrainEntry entry, const std::string& verb, const std::string& tail,
                          std::vector<std::string> frames = {});
  // A crash record in a packet of the host's, kept for the host's end.
  void KeepCrash(THost& host, const char* packet, std::size_t size) const;

  int slot_;
  std::filesystem::path file_;
  const THostSettings& settings_;
  std::function<void(std::string_view line)> listener_;
  std::function<void(int fd)> outputWatch_;
  std::unique_ptr<THost> host_;
  TCanvasOps canvasOps_;
  // What came of this call and of this race: a host keeps to the canvas's caps (and says so once),
  // and a brain that forges its host's packets gets no further.
  std::size_t drawnInCall_ = 0;
  std::size_t drawnInRace_ = 0;
};

using THostedLineup = std::array<std::unique_ptr<THostedBrain>, SlotCount>;

// While it lives, what a brain starts and lets go of (a daemon that leaves its host's group) is
// handed to this process when its parent ends; when it goes, after the hosts, whatever was handed
// over is ended. The program makes one before its hosts.
class TOrphanKeeper {
 public:
  TOrphanKeeper();
  ~TOrphanKeeper();
  TOrphanKeeper(const TOrphanKeeper&) = delete;
  TOrphanKeeper& operator=(const TOrphanKeeper&) = delete;
};

// Reaps the children of this process that have ended and are none of its hosts: what a brain let
// go of, handed over when its parent ended. Hosts reap theirs as they stop; this is for the rest,
// when a child has ended.
void ReapHandedOver();

// Starts the six hosts at once and waits until each has bound its slot's file from `folders`
// (the lookup of BindBrains). Raises one TBrainBindError listing every slot that failed.
THostedLineup StartBrainHosts(const std::vector<std::filesystem::path>& folders,
                              const THostSettings& settings);

}  // namespace skitterun
