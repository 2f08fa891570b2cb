#pragma once

// The brain host's side of host_protocol.h: the program it runs as, skitterun-brain-host.

namespace skitterun {

// `skitterun-brain-host SLOT FILE PARENT`, its socket on fd 3 and its watchdog pipe on fd 4: binds
// the slot's library and answers the program's requests until the program is gone. Returns the
// exit status.
int BrainHostMain(int argc, char* argv[]);

}  // namespace skitterun
