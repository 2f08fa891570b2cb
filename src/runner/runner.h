#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace skitterun {

// For a worker to bind its brains (their libraries' own initialisers run then), and for --check.
inline constexpr std::chrono::milliseconds StartTimeLimit{60000};

// The whole of skitterun-race: `arguments` without the program name; returns the exit status
// (0 done, 1 a file or the brains could not be used, 2 bad usage).
int RunRaceProgram(const std::vector<std::string>& arguments);

}  // namespace skitterun
