#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace skitterun {

// Longer than any brain that returns needs for a whole race: at 100,000 turns that still leaves
// a tenth of a millisecond per decision.
inline constexpr std::chrono::milliseconds RaceTimeLimit{60000};

// The whole of skitterun-race: `arguments` without the program name; returns the exit status
// (0 done, 1 a file or the brains could not be used, 2 bad usage).
int RunRaceProgram(const std::vector<std::string>& arguments);

}  // namespace skitterun
