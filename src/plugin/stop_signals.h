#pragma once

// The window's stop signals (SIGTERM, SIGINT, SIGHUP), heard on its event loop rather than in a
// handler: each arrival goes, with its sender, into a pipe the window watches. A brain's process
// may send one too (to its parent, or to every process it can reach): the sender tells the user's
// stop from a brain's fault. SIGCHLD comes the same way, so that an ended child is reaped at once.

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/posix.h"
#include "brain_host.h"

namespace skitterun {

class TStopSignals {
 public:
  struct TSignal {
    int signal = 0;
    int code = 0;      // si_code: SI_USER for kill(2), SI_KERNEL for a terminal's, ...
    pid_t sender = 0;  // si_pid
  };

  // The handlers in place of the ones there were; one at a time. SIGPIPE is ignored meanwhile: a
  // closed standard error is an error of a write, not the program's end.
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Readable while signals wait to be taken.
  int Fd() const { return read_.get(); }
  // The signals that came, in order, without waiting.
  std::vector<TSignal> Take();

 private:
  TFd read_;
  TFd write_;
};

// What a stop signal asks of the window.
struct TStopVerdict {
  enum TKind {
    Stop,   // the user's or the system's: the window ends as Exit ends it
    Fault,  // a brain's process sent it: `text` says whose; the window carries on
    Ignore  // queued with a sender that cannot be trusted and is none of the brains': `text`
  } kind = Stop;
  int slot = 0;  // the faulty slot, or 0 for a process a brain let go of
  std::string text;
};

// Judges `signal` by its sender: a host, a process in a host's group or below a host is that
// slot's; a child of this process that is no host was let go of by a brain. `turn` is the turn
// counter as shown.
TStopVerdict JudgeStopSignal(const TStopSignals::TSignal& signal, const THostedLineup& hosts,
                             const std::string& turn);

}  // namespace skitterun
