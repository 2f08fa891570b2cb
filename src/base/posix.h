#pragma once

// The few POSIX calls every part of the program wraps the same way: a descriptor that closes on
// every path out, whole reads and writes that retry after a signal, and an error text with the
// operating system's reason.

#include <sys/types.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skitterun {

// Owns a descriptor; a close failure that matters is checked where it matters, with Close().
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~TFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);
  // Closes now and returns close's result (0, or -1 with errno set).
  int Close();

 private:
  int fd_ = -1;
};

// What a file of this mode is, for a message saying why it cannot be used: "a FIFO".
std::string_view FileKind(mode_t mode);

// A file opened to read, or why not. Only a regular file opens (links are followed); a FIFO or a
// device is opened without waiting for a writer or for the device, looked at and refused, so no
// caller ever blocks on one.
struct TRegularFile {
  TFd fd;                 // valid when the file opened, and reads on it block as usual
  int error = 0;          // the operating system's reason, EISDIR for a folder
  std::string_view kind;  // or else what the file is instead, from FileKind
};
TRegularFile OpenRegularFile(const std::string& path);

// Reads until `size` bytes or the end: the count read, or -1 with errno set. Retries after EINTR.
long ReadAll(int fd, char* data, std::size_t size);
// Writes all `size` bytes: false with errno set when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size);
// The same on a socket, where a closed peer is EPIPE rather than a SIGPIPE.
bool SendAll(int fd, const char* data, std::size_t size);

// "what: No such file or directory", from errno.
// Forks a watchdog into the caller's process group: it holds only `lifeline`, the read end of a
// pipe whose write end only the process to be watched holds, with descriptors 0 to `lastToNull` on
// /dev/null, and when that end comes, however the watched process ended (a SIGKILL included),
// kills the whole group. Returns in the caller: the watchdog's id, or -1 when fork failed.
pid_t StartGroupWatchdog(int lifeline, int lastToNull);

// The state letter ('Z' for a zombie), parent and process group of `pid`, from /proc; false when
// it is gone.
struct TProcessStat {
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};
bool ReadProcessStat(pid_t pid, TProcessStat& stat);

// Makes this process non-dumpable, so that no other process of its user (a brain runs as the user)
// can write into its descriptors or memory through /proc; its forks inherit that. Not while a
// debugger traces it: the debugger, which reaches everything anyway, needs that access.
void CloseToOtherProcesses();

// This process's children, from its threads' children files, or where the kernel has none, from
// every process's parent.
std::vector<pid_t> ChildProcesses();

// Kills `pid` with its process group, and by its own id should it have left the group. Safe in a
// signal handler.
void KillGroup(pid_t pid);
// The same, then reaps it: `pid` must be a child of this process that nobody else waits for.
void KillGroupAndReap(pid_t pid);

// Kills and reaps every child of this process but those in `keep`, each with its group when it
// leads one: processes a brain started and let go of, handed to this process (a subreaper) when
// their parents ended. Killing one hands over its own children, so it takes rounds; a bound keeps
// a process that forks without end from holding the caller.
void KillLeftovers(const std::set<pid_t>& keep);

std::string SystemError(const std::string& what);
std::string SystemError(const std::string& what, int error);

// Processors this process may run on.
int CoreCount();

}  // namespace skitterun
