#include "interrupt.h"

namespace skitterun {

namespace {

volatile std::sig_atomic_t caught = 0;

void Catch(int signal) {
  if (caught == 0) caught = signal;
}

}  // namespace

TInterruptCatcher::TInterruptCatcher() {
  caught = 0;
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
}

int TInterruptCatcher::Caught() {
  return caught;
}

void IgnoreInterrupts() {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
}

}  // namespace skitterun
