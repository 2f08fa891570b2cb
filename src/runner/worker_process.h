#pragma once

// What the pool's side and the side of the workers it forks both know.

#include <array>
#include <csignal>

namespace skitterun {

// The signals that end a process by default, and would leave the workers' groups behind.
inline constexpr std::array<int, 5> FatalSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Whether `action` is the handler a pool installed for FatalSignals, which a worker drops.
bool IsPoolHandler(const struct sigaction& action);

}  // namespace skitterun
