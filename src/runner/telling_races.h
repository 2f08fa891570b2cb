#pragma once

// After a run with --record: which of its races are worth a look in the window, and the command
// that opens each there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "race_outcome.h"

namespace skitterun {

// `text` as one word of a POSIX shell: as it is when it holds nothing the shell reads otherwise,
// else in single quotes.
std::string ShellWord(const std::string& text);

class TTellingRaces {
 public:
  // A race whose record was written to `record`, raced on the maze labelled `maze`.
  void Add(const TRaceOutcome& outcome, const std::string& maze, const std::string& record);
  // A paragraph for the end of the summary: the closest finish (the least time between the first
  // two home) and each race with a fault, each with its command; empty when there is none.
  std::string Text() const;

  // Faults named before the rest are only counted.
  static constexpr std::size_t FaultsNamed = 10;

 private:
  struct TRace {
    std::uint64_t race = 0;
    std::string maze;
    std::string record;
    std::string what;  // "ant #2 home 3 turns after ant #5", the fault's words
  };
  std::optional<TRace> closest_;
  std::int32_t closestGap_ = 0;
  std::vector<TRace> faults_;
  std::size_t faultCount_ = 0;
};

}  // namespace skitterun
