#pragma once

#include <csignal>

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

 private:
  struct sigaction interrupt_ {};
  struct sigaction terminate_ {};
};

// Where a run notices the signal: unwinds to the code that stops the run.
struct TInterrupted {};

// For the workers: the runner alone decides when they stop, so that none dies halfway through a
// save when Ctrl-C reaches the whole process group.
void IgnoreInterrupts();

}  // namespace skitterun
