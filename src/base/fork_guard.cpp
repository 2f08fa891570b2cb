#include "fork_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace skitterun {

namespace {

constexpr std::size_t MostGuarded = 8;
// Copies followed per look; those beyond are muted all the same, and end unheard.
constexpr std::size_t MostFollowed = 64;
constexpr char CameBack = 'R';

// Set once, before any brain runs; the handlers only read them.
std::array<int, MostGuarded> muted{};
std::size_t mutedCount = 0;
std::array<std::pair<void*, std::size_t>, MostGuarded> unshared{};
std::size_t unsharedCount = 0;
int nullFd = -1;
bool installed = false;

std::atomic<bool> ownFork{false};
bool isCopy = false;
// In a copy, the pipe to the process it was forked from; each copy holds its own write end, which
// closes as it runs another program or ends.
int toParent = -1;
// In the process itself: the read ends of the copies since the last look, and the pipe of the fork
// under way.
std::array<int, MostFollowed> followed{};
std::size_t followedCount = 0;
int forkingRead = -1;
int forkingWrite = -1;

void Prepare() {
  if (ownFork.load(std::memory_order_relaxed) || isCopy) return;
  fork_guard::forks.fetch_add(1, std::memory_order_relaxed);
  int ends[2];
  if (followedCount < MostFollowed && pipe2(ends, O_CLOEXEC) == 0) {
    forkingRead = ends[0];
    forkingWrite = ends[1];
  }
}

void InParent() {
  if (ownFork.load(std::memory_order_relaxed) || isCopy) return;
  if (forkingWrite >= 0) {
    close(forkingWrite);
    followed[followedCount++] = forkingRead;
  }
  forkingRead = forkingWrite = -1;
}

void InChild() {
  if (ownFork.exchange(false, std::memory_order_relaxed) || isCopy) return;
  isCopy = true;
  // A copy that cannot be made mute must not run on.
  const int null = nullFd >= 0 ? nullFd : open("/dev/null", O_RDWR | O_CLOEXEC);
  for (std::size_t i = 0; i < mutedCount; ++i) {
    if (null < 0 || dup2(null, muted[i]) < 0) _exit(1);
  }
  for (std::size_t i = 0; i < unsharedCount; ++i) {
    if (mmap(unshared[i].first, unshared[i].second, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      _exit(1);
  }
  for (std::size_t i = 0; i < followedCount; ++i) close(followed[i]);
  followedCount = 0;
  if (forkingRead >= 0) close(forkingRead);
  toParent = forkingWrite;
  forkingRead = forkingWrite = -1;
  if (toParent >= 0) {
    const pid_t self = getpid();
    (void)!write(toParent, &self, sizeof self);
  }
}

// A copy asleep (or stopped) is waiting for something in the brain, not on its way back.
bool Asleep(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  // "pid (name) state ...", where the name may hold anything but ends at the last ')'.
  const char* name = std::strrchr(text, ')');
  if (!name || name[1] != ' ') return false;
  const char state = name[2];
  return state == 'S' || state == 'T' || state == 't';
}

}  // namespace

void GuardForks(std::initializer_list<int> mute,
                std::initializer_list<std::pair<void*, std::size_t>> unshare) {
  if (installed) return;
  installed = true;
  for (const int fd : mute) {
    if (mutedCount < MostGuarded) muted[mutedCount++] = fd;
  }
  for (const auto& mapping : unshare) {
    if (unsharedCount < MostGuarded) unshared[unsharedCount++] = mapping;
  }
  nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  pthread_atfork(Prepare, InParent, InChild);
}

TOwnFork::TOwnFork() {
  ownFork.store(true, std::memory_order_relaxed);
}

TOwnFork::~TOwnFork() {
  ownFork.store(false, std::memory_order_relaxed);
}

bool ForkedCopyCameBack() {
  if (isCopy) {
    if (toParent >= 0) (void)!write(toParent, &CameBack, 1);
    _exit(0);
  }
  struct TCopy {
    int fd = -1;
    pid_t pid = 0;
    std::size_t pidBytes = 0;
    bool decided = false;
    bool back = false;
  };
  std::array<TCopy, MostFollowed> copies{};
  const std::size_t count = followedCount;
  for (std::size_t i = 0; i < count; ++i) copies[i].fd = followed[i];
  followedCount = 0;
  bool back = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!back && std::chrono::steady_clock::now() < until) {
    std::array<pollfd, MostFollowed> polled{};
    std::array<std::size_t, MostFollowed> of{};
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (copies[i].decided) continue;
      polled[waiting] = {copies[i].fd, POLLIN, 0};
      of[waiting++] = i;
    }
    if (waiting == 0) break;
    if (poll(polled.data(), waiting, 1) < 0 && errno != EINTR) break;
    for (std::size_t w = 0; w < waiting; ++w) {
      TCopy& copy = copies[of[w]];
      if (polled[w].revents != 0) {
        char bytes[16];
        const ssize_t got = read(copy.fd, bytes, sizeof bytes);
        if (got == 0) copy.decided = true;  // it ran another program, or ended
        for (ssize_t b = 0; b < got; ++b) {
          if (copy.pidBytes < sizeof copy.pid) {
            reinterpret_cast<char*>(&copy.pid)[copy.pidBytes++] = bytes[b];
          } else if (bytes[b] == CameBack) {
            copy.decided = copy.back = back = true;
          }
        }
      }
      if (!copy.decided && copy.pidBytes == sizeof copy.pid && Asleep(copy.pid))
        copy.decided = true;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    close(copies[i].fd);
    // It ends as soon as it has said so; the number is its own word, so the wait is short.
    for (int wait = 0; copies[i].back && copies[i].pid > 0 && wait < 1000; ++wait) {
      const pid_t got = waitpid(copies[i].pid, nullptr, WNOHANG);
      if (got != 0 && !(got < 0 && errno == EINTR)) break;
      usleep(1000);
    }
  }
  return back;
}

}  // namespace skitterun
