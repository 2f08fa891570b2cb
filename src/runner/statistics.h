#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "race_outcome.h"

namespace skitterun {

// One slot over the races of a maze set. Memory grows with the number of different arrival turns
// (bounded by --max-turns, a few thousand in practice), never with the number of races.
class TSlotStats {
 public:
  // A race that ended, the slot's fault included; a crashed race goes to AddCrash instead (it has
  // no results).
  void Add(const TSlotOutcome& outcome);
  void AddCrash() { ++faults_; }

  const std::string& Name() const { return name_; }  // from the first race
  std::uint64_t Races() const { return races_; }
  std::uint64_t Arrivals() const { return arrivals_; }
  std::optional<double> MeanTurns() const;
  std::optional<double> MedianTurns() const;
  std::optional<std::int32_t> WorstTurns() const;
  // turn -> races that arrived in it
  const std::map<std::int32_t, std::uint64_t>& ArrivalTurns() const { return arrivalTurns_; }
  std::uint64_t Wins() const { return wins_; }
  std::uint64_t Invalid() const { return invalid_; }
  // Faults that retired the slot from a race, and crashed races it was blamed for.
  std::uint64_t Faults() const { return faults_; }
  std::uint64_t Decisions() const { return decisions_; }
  // The fewest advances from this slot's start block, over the races whose exit it can reach.
  std::optional<double> MeanFewestAdvances() const;
  // Turns taken per fewest advance, over the races this slot finished.
  std::optional<double> TurnsPerFewestAdvance() const;
  std::optional<double> MicrosecondsPerDecision() const;
  std::uint64_t TimedDecisions() const { return timedDecisions_; }
  std::uint64_t TimedNanoseconds() const { return timedNanoseconds_; }
  // A timed sample told apart from its races, as a JSON result file's summary has it. Raises
  // TOverflowError past 2^64.
  void AddTiming(std::uint64_t decisions, std::uint64_t nanoseconds);

 private:
  std::string name_;
  std::uint64_t races_ = 0;
  std::uint64_t arrivals_ = 0;
  std::map<std::int32_t, std::uint64_t> arrivalTurns_;  // turn -> races
  std::int64_t turnSum_ = 0;
  std::uint64_t wins_ = 0;
  std::uint64_t invalid_ = 0;
  std::uint64_t faults_ = 0;
  std::uint64_t decisions_ = 0;
  std::uint64_t timedDecisions_ = 0;
  std::uint64_t timedNanoseconds_ = 0;
  std::uint64_t solvable_ = 0;
  std::int64_t fewestSum_ = 0;
  std::int64_t arrivedTurnSum_ = 0;  // over arrivals with a known fewest
  std::int64_t arrivedFewestSum_ = 0;
};

// Two brains, A and B, over the races both ran: which arrived before the other, and the difference
// of their turns where both arrived, paired race by race. The races of one unit (a maze raced from
// every slot in turn) are not independent of each other: their differences make one, their mean,
// and the interval is over those.
class TPairStats {
 public:
  // `unit`: the unit the race belongs to, the same for consecutive races of one unit; none: the
  // race is a unit of its own.
  void Add(const TSlotOutcome& a, const TSlotOutcome& b,
           std::optional<std::uint64_t> unit = std::nullopt);

  std::uint64_t Races() const { return races_; }
  std::uint64_t AFirst() const { return aFirst_; }
  std::uint64_t BFirst() const { return bFirst_; }
  std::uint64_t BothHome() const { return both_; }
  // The units with a race both finished.
  std::uint64_t Units() const { return Closed().count; }
  // A's turns less B's, the mean over the units of each unit's mean over the races both finished.
  std::optional<double> MeanDifference() const;
  // Its 95 % confidence interval (Student's t on the units' differences): two units at least.
  std::optional<std::pair<double, double>> Interval95() const;

 private:
  // The units' differences so far, as a running mean and sum of squares about it.
  struct TSpread {
    std::uint64_t count = 0;
    long double mean = 0;
    long double squares = 0;
    void Add(long double value);
  };
  TSpread Closed() const;  // with the unit at hand

  std::uint64_t races_ = 0;
  std::uint64_t aFirst_ = 0;
  std::uint64_t bFirst_ = 0;
  std::uint64_t both_ = 0;
  TSpread units_;
  std::optional<std::uint64_t> unit_;  // the unit at hand
  std::int64_t unitSum_ = 0;
  std::uint64_t unitCount_ = 0;
};

// The 0.975 quantile of Student's t with `freedom` degrees of freedom (1 or more).
double StudentT975(std::uint64_t freedom);

inline constexpr std::size_t PairCount = SlotCount * (SlotCount - 1) / 2;
// Pairs in order (1, 2), (1, 3) ... (5, 6); brains 1..6, a < b.
std::size_t PairIndex(int a, int b);

// The races of one kind of maze: the loaded files, or the generated ones. Figures are kept by
// brain file, which is the slot unless the lineup rotates.
struct TMazeSetStats {
  std::string key;  // "files" or "generated", in a JSON result file's summary
  std::string title;
  bool rotated = false;  // each maze raced from every slot in turn: the maze is the pairs' unit
  std::uint64_t races = 0;
  std::uint64_t crashed = 0;
  std::uint64_t crashedOutsideBrains = 0;
  std::uint64_t timeUp = 0;
  std::array<TSlotStats, SlotCount> bySlot;
  std::array<TPairStats, PairCount> pairs;

  void Add(const TRaceOutcome& outcome);
};

// The first few faults and crashed races word for word, and how many there were.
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
