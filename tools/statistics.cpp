/*
 * Adds up race outcomes per slot and per maze set, and words the first crashes. A set passes a
 * finished race to all its slots, but a crashed one only to the slot at fault. The averages are
 * worked out on request from running sums, and are empty when there is nothing to divide by.
 */
#include "statistics.h"

namespace skitterun {

void TSlotStats::Add(const TSlotOutcome& outcome) {
  // Crashes do not raise races_, so the name comes from the first race that ended.
  if (races_ == 0) name_ = outcome.name;
  ++races_;
  invalid_ += outcome.invalid;
  decisions_ += outcome.decisions;
  timedDecisions_ += outcome.timedDecisions;
  timedNanoseconds_ += outcome.timedNanoseconds;
  if (outcome.fewestAdvances) {
    ++solvable_;
    fewestSum_ += *outcome.fewestAdvances;
  }
  if (!outcome.arrived) return;
  ++arrivals_;
  ++arrivalTurns_[outcome.turn];
  turnSum_ += outcome.turn;
  if (outcome.order == 1) ++wins_;
  // Both sums cover the same races, which keeps their ratio meaningful.
  if (outcome.fewestAdvances) {
    arrivedTurnSum_ += outcome.turn;
    arrivedFewestSum_ += *outcome.fewestAdvances;
  }
}

std::optional<double> TSlotStats::MeanTurns() const {
  if (arrivals_ == 0) return std::nullopt;
  return static_cast<double>(turnSum_) / static_cast<double>(arrivals_);
}

// Walks the counts in turn order. For arrivals at 10, 10, 20 and 30, low is 1 and high is 2: turn
// 10 brings seen to 2 and sets lowTurn, turn 20 brings it to 3, and the result is 15.
std::optional<double> TSlotStats::MedianTurns() const {
  if (arrivals_ == 0) return std::nullopt;
  // The two middle arrivals (the same one for an odd count), counted from the fewest turns.
  const std::uint64_t low = (arrivals_ - 1) / 2;
  const std::uint64_t high = arrivals_ / 2;
  std::optional<std::int32_t> lowTurn;
  std::uint64_t seen = 0;
  for (const auto& [turn, count] : arrivalTurns_) {
    seen += count;
    if (!lowTurn && seen > low) lowTurn = turn;
    if (seen > high) return (static_cast<double>(*lowTurn) + turn) / 2;
  }
  return std::nullopt;
}

std::optional<std::int32_t> TSlotStats::WorstTurns() const {
  if (arrivalTurns_.empty()) return std::nullopt;
  return arrivalTurns_.rbegin()->first;
}

std::optional<double> TSlotStats::MeanFewestAdvances() const {
  if (solvable_ == 0) return std::nullopt;
  return static_cast<double>(fewestSum_) / static_cast<double>(solvable_);
}

// A ratio of sums, so longer mazes weigh more: 30 turns for 10 advances and 100 for 50 give 130 /
// 60, about 2.17, not 2.5.
std::optional<double> TSlotStats::TurnsPerFewestAdvance() const {
  if (arrivedFewestSum_ == 0) return std::nullopt;
  return static_cast<double>(arrivedTurnSum_) / static_cast<double>(arrivedFewestSum_);
}

std::optional<double> TSlotStats::MicrosecondsPerDecision() const {
  if (timedDecisions_ == 0) return std::nullopt;
  return static_cast<double>(timedNanoseconds_) / 1000.0 / static_cast<double>(timedDecisions_);
}

void TMazeSetStats::Add(const TRaceOutcome& outcome) {
  ++races;
  if (outcome.crash) {
    ++crashed;
    // Crash slots count from 1, so slot 3 is bySlot[2]; slot 0 means no brain was being called.
    if (outcome.crash->slot >= 1 && outcome.crash->slot <= SlotCount) {
      bySlot[static_cast<std::size_t>(outcome.crash->slot - 1)].AddCrash();
    } else {
      ++crashedOutsideBrains;
    }
    return;
  }
  for (std::size_t i = 0; i < bySlot.size(); ++i) bySlot[i].Add(outcome.bySlot[i]);
}

void TCrashLog::Add(const TRaceOutcome& outcome, const std::string& maze) {
  if (!outcome.crash) return;
  // Counts on after the kept lines are full.
  ++count_;
  if (lines_.size() < Kept) {
    lines_.push_back("race " + std::to_string(outcome.race) + " (" + maze +
                     "): " + outcome.crash->Describe());
  }
}

}  // namespace skitterun
