#include "interrupt.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/posix.h"

namespace skitterun {

namespace {

volatile std::sig_atomic_t caught = 0;
// The self-pipe: the handler's byte wakes a poll that started just before the signal, which a
// flag alone would leave asleep.
int wakeRead = -1;
int wakeWrite = -1;

// How long a stopped run still waits for an output to take its bytes: enough for a terminal or a
// reader that is merely slow, not for one that stopped reading.
constexpr int StoppedPatienceMs = 500;

void Catch(int signal) {
  if (caught == 0) caught = signal;
  const int saved = errno;
  if (wakeWrite >= 0) {
    const ssize_t put = ::write(wakeWrite, "!", 1);
    static_cast<void>(put);  // a full pipe is already awake
  }
  errno = saved;
}

// Whether `fd` takes bytes now, waiting until it does or, after a stop signal, for a moment.
bool Writable(int fd) {
  for (;;) {
    // Without a catcher no signal ends the wait, as with a blocking write.
    const bool catching = wakeRead >= 0;
    const bool stopping = catching && caught != 0;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeRead, POLLIN, 0}};
    const nfds_t count = catching && !stopping ? 2 : 1;
    const int ready = ::poll(fds, count, stopping ? StoppedPatienceMs : -1);
    if (ready < 0 && errno != EINTR) return true;  // the write says why
    if (ready > 0 && fds[0].revents != 0) return true;
    if (ready == 0 && stopping) return false;
  }
}

}  // namespace

TInterruptCatcher::TInterruptCatcher() {
  caught = 0;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = wake[0];
    wakeWrite = wake[1];
  }
  struct sigaction action {};
  action.sa_handler = Catch;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, &interrupt_);
  sigaction(SIGTERM, &action, &terminate_);
}

TInterruptCatcher::~TInterruptCatcher() {
  sigaction(SIGINT, &interrupt_, nullptr);
  sigaction(SIGTERM, &terminate_, nullptr);
  for (int* fd : {&wakeRead, &wakeWrite}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int TInterruptCatcher::Caught() {
  return caught;
}

int TInterruptCatcher::WakeFd() {
  return wakeRead;
}

bool WriteUnlessStopped(int fd, const char* data, std::size_t size) {
  struct stat file {};
  if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) return WriteAll(fd, data, size);
  const int flags = ::fcntl(fd, F_GETFL);
  // A blocking pipe that has room takes PIPE_BUF bytes without waiting, but no more.
  const std::size_t most = flags >= 0 && (flags & O_NONBLOCK) ? size : PIPE_BUF;
  while (size > 0) {
    if (!Writable(fd)) throw TInterrupted();
    const ssize_t put = ::write(fd, data, std::min(size, most));
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
    } else if (put == 0 || (errno != EINTR && errno != EAGAIN)) {
      if (put == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

void IgnoreInterrupts() {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
}

}  // namespace skitterun
