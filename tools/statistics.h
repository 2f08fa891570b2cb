#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "race_job.h"

namespace skitterun {

// One slot over the races of a maze set. Memory grows with the number of different arrival turns
// (bounded by --max-turns, a few thousand in practice), never with the number of races.
class TSlotStats {
 public:
  // A race that ended; a crashed race goes to AddCrash instead (it has no results).
  void Add(const TSlotOutcome& outcome);
  void AddCrash() { ++crashes_; }

  const std::string& Name() const { return name_; }  // from the first race
  std::uint64_t Races() const { return races_; }
  std::uint64_t Arrivals() const { return arrivals_; }
  std::optional<double> MeanTurns() const;
  std::optional<double> MedianTurns() const;
  std::optional<std::int32_t> WorstTurns() const;
  std::uint64_t Wins() const { return wins_; }
  std::uint64_t Invalid() const { return invalid_; }
  std::uint64_t Crashes() const { return crashes_; }
  std::uint64_t Decisions() const { return decisions_; }
  // The fewest advances from this slot's start block, over the races whose exit it can reach.
  std::optional<double> MeanFewestAdvances() const;
  // Turns taken per fewest advance, over the races this slot finished.
  std::optional<double> TurnsPerFewestAdvance() const;
  std::optional<double> MicrosecondsPerDecision() const;

 private:
  std::string name_;
  std::uint64_t races_ = 0;
  std::uint64_t arrivals_ = 0;
  std::map<std::int32_t, std::uint64_t> arrivalTurns_;  // turn -> races
  std::int64_t turnSum_ = 0;
  std::uint64_t wins_ = 0;
  std::uint64_t invalid_ = 0;
  std::uint64_t crashes_ = 0;
  std::uint64_t decisions_ = 0;
  std::uint64_t timedDecisions_ = 0;
  std::uint64_t timedNanoseconds_ = 0;
  std::uint64_t solvable_ = 0;
  std::int64_t fewestSum_ = 0;
  std::int64_t arrivedTurnSum_ = 0;  // over arrivals with a known fewest
  std::int64_t arrivedFewestSum_ = 0;
};

// The races of one kind of maze: the loaded files, or the generated ones.
struct TMazeSetStats {
  std::string title;
  std::uint64_t races = 0;
  std::uint64_t crashed = 0;
  std::uint64_t crashedOutsideBrains = 0;
  std::array<TSlotStats, SlotCount> bySlot;

  void Add(const TRaceOutcome& outcome);
};

// The first few crashes word for word, and how many there were.
class TCrashLog {
 public:
  static constexpr std::size_t Kept = 10;
  void Add(const TRaceOutcome& outcome, const std::string& maze);
  const std::vector<std::string>& Lines() const { return lines_; }
  std::uint64_t Count() const { return count_; }

 private:
  std::vector<std::string> lines_;
  std::uint64_t count_ = 0;
};

}  // namespace skitterun
