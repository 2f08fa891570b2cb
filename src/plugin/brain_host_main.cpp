// skitterun-brain-host: one slot's brain in a process of its own, started by the program.
#include "host_program.h"

#if defined(__SANITIZE_ADDRESS__)
// A brain's crash must end the host by its signal, as the program reports it, not by the
// sanitizer's report and exit.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
         "detect_leaks=0";
}
#endif

int main(int argc, char* argv[]) {
  return skitterun::BrainHostMain(argc, argv);
}
