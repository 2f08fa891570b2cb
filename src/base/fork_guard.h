#pragma once

// A brain may call fork() and let the copy of its process return into the program's code, where
// it would answer for the race beside the process itself. In a process that guards its forks, every
// copy a fork() makes (but the program's own) is made mute at once: the descriptors it must not
// write to lead nowhere, its shared memory becomes its own; and when it comes back from the brain
// call into the program, it says so to the process it was forked from and ends. A copy that runs
// another program, ends or never comes back is nobody's fault.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace skitterun {

// Installs the guard in this process, once: `mute` are the descriptors a copy finds on /dev/null,
// `unshare` the shared mappings (address, length) a copy finds replaced by private zeroed memory.
// Their children inherit it.
void GuardForks(std::initializer_list<int> mute,
                std::initializer_list<std::pair<void*, std::size_t>> unshare = {});

// Around the program's own fork calls: their children are no copies of a brain's.
class TOwnFork {
 public:
  TOwnFork();
  ~TOwnFork();
  TOwnFork(const TOwnFork&) = delete;
  TOwnFork& operator=(const TOwnFork&) = delete;
};

namespace fork_guard {
inline std::atomic<std::uint64_t> forks{0};
}

// Counts the forks made in this process that are not its own; a caller compares it before and
// after a brain call, which costs one load.
inline std::uint64_t StrayForks() {
  return fork_guard::forks.load(std::memory_order_relaxed);
}

// After a brain call in which StrayForks() moved. In a copy it never returns: the copy has come
// back into the program and ends. In the process itself: whether any copy forked since the last
// look came back into the program, waiting until each has come back, run another program or
// ended, while it runs (a copy asleep in the brain, or running it for more than a second, is not
// waited for; it ends unheard if it ever comes back).
bool ForkedCopyCameBack();

}  // namespace skitterun
