/*
 * Wraps system calls for descriptors, whole transfers and process control, mostly reporting
 * failure through return values and errno. Transfers go on after a short count and retry on EINTR.
 * Cleanup builds on ChildProcesses, which lists whom to kill: KillLeftovers passes them to
 * KillGroupAndReap and lists again until none is left or its bound is reached. StartGroupWatchdog
 * forks under TOwnFork, so that the fork guard's handlers do not take its child for a stray copy.
 */
#include "posix.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fork_guard.h"

namespace skitterun {

// `fd` must not be the descriptor already held: it would be closed and then kept.
void TFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Ownership is given up before close runs, so even after a failure the destructor does not close
// the number again.
int TFd::Close() {
  return fd_ < 0 ? 0 : ::close(std::exchange(fd_, -1));
}

std::string_view FileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

TRegularFile OpenRegularFile(const std::string& path) {
  TRegularFile file;
  // Without O_NONBLOCK, opening a FIFO waits for a writer; O_NOCTTY keeps a terminal from becoming
  // the program's controlling terminal.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
    file.error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    file.error = EISDIR;
  } else if (!S_ISREG(status.st_mode)) {
    file.kind = FileKind(status.st_mode);
  } else {
    // Only O_NONBLOCK is cleared; the other status flags are written back as they were read.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      file.error = errno;
    } else {
      file.fd = std::move(fd);
    }
  }
  return file;
}

// A short read is not the end: after 3 of 10 bytes the loop asks for 7 more at data + 3. An error
// after some bytes still gives -1, and the count so far is lost.
long ReadAll(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

namespace {

template <typename TPut>
bool PutAll(const char* data, std::size_t size, TPut putSome) {
  while (size > 0) {
    const ssize_t put = putSome(data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    // A zero count sets no errno and would repeat without end, so it becomes EIO.
    if (put == 0) {
      errno = EIO;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
  return PutAll(data, size, [fd](const char* at, std::size_t n) { return ::write(fd, at, n); });
}

bool SendAll(int fd, const char* data, std::size_t size) {
  return PutAll(data, size,
                [fd](const char* at, std::size_t n) { return ::send(fd, at, n, MSG_NOSIGNAL); });
}

pid_t StartGroupWatchdog(int lifeline, int lastToNull) {
  // The caller goes on only once the watchdog has let go of the descriptors it nulls: a socket the
  // caller closes must close then, not when the watchdog gets round to it.
  int settled[2];
  if (::pipe2(settled, O_CLOEXEC) != 0) return -1;
  // The guard object lives only across the fork; leaving the lambda ends it.
  const pid_t pid = [] {
    const TOwnFork own;
    return ::fork();
  }();
  if (pid != 0) {
    ::close(settled[1]);
    char byte;
    // No byte is ever sent: the read gives 0 once the child has closed its write end or died. That
    // needs this process's own write end closed first.
    while (pid > 0 && ::read(settled[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(settled[0]);
    return pid;
  }
  ::close(settled[0]);
  // Nobody may write into its lifeline through /proc: a byte there would kill the group.
  CloseToOtherProcesses();
  const int null = ::open("/dev/null", O_RDWR);
  // The lifeline may lie within the range and must survive it.
  for (int fd = 0; fd <= lastToNull; ++fd) {
    if (fd != lifeline) ::dup2(null, fd);
  }
  ::close(settled[1]);
  char byte;
  // Blocks while a write end is open. The kill after it names group 0, the caller's own, so the
  // watchdog dies with the rest.
  while (::read(lifeline, &byte, 1) != 0 && errno == EINTR) {
  }
  ::kill(0, SIGKILL);
  ::_exit(0);
}

bool ReadProcessStat(pid_t pid, TProcessStat& stat) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const TFd file(::open(path, O_RDONLY | O_CLOEXEC));
  char text[512];
  const long got = file.valid() ? ReadAll(file.get(), text, sizeof text - 1) : -1;
  if (got <= 0) return false;
  text[got] = '\0';
  // "pid (name) state ppid pgrp ...": the name may hold anything but ends at the last ')'.
  const char* name = std::strrchr(text, ')');
  int parent = 0, group = 0;
  // For "7 (a) b) S 1 7" the scan starts after the last ')' and gives S, 1 and 7. The state is
  // stored directly, so it may have changed even when the result is false.
  if (!name || std::sscanf(name + 1, " %c %d %d", &stat.state, &parent, &group) != 3) return false;
  stat.parent = parent;
  stat.group = group;
  return true;
}

void CloseToOtherProcesses() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("TracerPid:")) {
      // "TracerPid:" is 10 characters long, and stol skips the blank after it; 0 means no tracer.
      if (std::stol(line.substr(10)) != 0) return;
      break;
    }
  }
  ::prctl(PR_SET_DUMPABLE, 0);
}

std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  std::error_code error;
  bool listed = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "children");
    if (!in) continue;
    // Set even when the file is empty, so having no children does not start the slower search
    // through /proc.
    listed = true;
    for (pid_t pid = 0; in >> pid;) children.push_back(pid);
  }
  if (listed) return children;
  const pid_t self = ::getpid();
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream in(process.path() / "stat");
    std::string line;
    // A process may end between the listing and the read; it is passed over.
    if (!std::getline(in, line)) continue;
    // "pid (name) state ppid ...", where the name may hold anything but ends at the last ')'.
    const std::size_t name = line.rfind(')');
    if (name == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream fields(line.substr(name + 1));
    // stoi stops at the first non-digit, so "42 (sh) S 7" gives 42.
    if (fields >> state >> parent && parent == self) children.push_back(std::stoi(line));
  }
  return children;
}

// `pid` must be above 1: kill takes 0 and -1 as whole sets of processes, not as one.
void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

void KillGroupAndReap(pid_t pid) {
  KillGroup(pid);
  // Waits without a time limit; an error other than EINTR, such as no such child, ends the loop.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void KillLeftovers(const std::set<pid_t>& keep) {
  for (int round = 0; round < 1000; ++round) {
    bool found = false;
    for (const pid_t pid : ChildProcesses()) {
      // Kept children do not count as found, or the rounds would run to the bound.
      if (pid <= 0 || keep.contains(pid)) continue;
      found = true;
      KillGroupAndReap(pid);
    }
    if (!found) return;
  }
}

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Reads errno at this point, so no call that may change it should come between the failure and
// this one.
std::string SystemError(const std::string& what) {
  return SystemError(what, errno);
}

int CoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask may allow fewer processors than are online. If it cannot be read, the online
  // count serves, and a sysconf failure of -1 becomes 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

}  // namespace skitterun
