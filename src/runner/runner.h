#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace skitterun {

// For a worker to bind its brains, each library's load (which runs its own initialisers) being held
// to the decision limit: six loads and the worker's own start, which a short limit must leave time
// for.
inline std::chrono::milliseconds StartTimeLimit(std::chrono::microseconds decisionLimit) {
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(decisionLimit) * 7,
                  std::chrono::milliseconds(10000));
}

// What a shell reports for a job stopped by Ctrl-C; SIGTERM stops a run the same way.
inline constexpr int ExitInterrupted = 130;

// A message of the runner on standard error: "skitterun-race: " and the text, made safe for a
// terminal.
void Say(const std::string& text);

// The whole of skitterun-race: `arguments` without the program name; returns the exit status
// (0 done, 1 a file or the brains could not be used, 2 bad usage).
int RunRaceProgram(const std::vector<std::string>& arguments);

}  // namespace skitterun
