#pragma once

#include <csignal>
#include <cstddef>

namespace skitterun {

// Catches SIGINT and SIGTERM while it lives, so that a run told to stop can stop its workers, leave
// no temporary file behind and still say what it finished. A second signal of the same kind ends
// the program at once, for a stop that hangs.
class TInterruptCatcher {
 public:
  TInterruptCatcher();
  ~TInterruptCatcher();
  TInterruptCatcher(const TInterruptCatcher&) = delete;
  TInterruptCatcher& operator=(const TInterruptCatcher&) = delete;

  // The signal caught first, or 0.
  static int Caught();
  // Readable once a signal is caught, for a wait that must end with it; -1 without a catcher.
  static int WakeFd();

 private:
  struct sigaction interrupt_ {};
  struct sigaction terminate_ {};
};

// Where a run notices the signal: unwinds to the code that stops the run.
struct TInterrupted {};

// Writes all `size` bytes to `fd` as WriteAll does, but never waits past a stop signal: a reader
// that takes nothing for a moment after it is given up on, and TInterrupted raised. A regular file
// is written as it comes; a pipe, terminal or device only once it takes bytes. False with errno
// set when a write fails.
bool WriteUnlessStopped(int fd, const char* data, std::size_t size);

// For the workers: the runner alone decides when they stop, so that none dies halfway through a
// save when Ctrl-C reaches the whole process group.
void IgnoreInterrupts();

}  // namespace skitterun
