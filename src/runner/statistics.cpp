/*
 * Gathers race results into running totals per brain, per pair of brains and per set of mazes, and
 * works out means, medians and intervals from them when asked. A race enters through the maze
 * set's Add, which sorts slots into brains and passes their outcomes to the slot and pair
 * statistics; a crashed race counts only as a crash. Pairs first average the differences within a
 * unit, then treat each unit as one sample, so the races of a unit must arrive together. The crash
 * log is fed separately and keeps the wording of the first faults.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "maze/util.h"

namespace skitterun {

void TSlotStats::Add(const TSlotOutcome& outcome) {
  // Must be tested before the count goes up; AddCrash leaves races_ alone, so a crash beforehand
  // does not lose the name.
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
  if (outcome.fault) ++faults_;
  if (!outcome.arrived) return;
  ++arrivals_;
  ++arrivalTurns_[outcome.turn];
  turnSum_ += outcome.turn;
  if (outcome.order == 1) ++wins_;
  // Both sums take the same races, so a finish without a known fewest cannot skew their ratio.
  if (outcome.fewestAdvances) {
    arrivedTurnSum_ += outcome.turn;
    arrivedFewestSum_ += *outcome.fewestAdvances;
  }
}

void TSlotStats::AddTiming(std::uint64_t decisions, std::uint64_t nanoseconds) {
  if (__builtin_add_overflow(timedDecisions_, decisions, &timedDecisions_) ||
      __builtin_add_overflow(timedNanoseconds_, nanoseconds, &timedNanoseconds_))
    RaiseOverflow();
}

std::optional<double> TSlotStats::MeanTurns() const {
  if (arrivals_ == 0) return std::nullopt;
  return static_cast<double>(turnSum_) / static_cast<double>(arrivals_);
}

std::optional<double> TSlotStats::MedianTurns() const {
  if (arrivals_ == 0) return std::nullopt;
  // The two middle arrivals (the same one for an odd count), counted from the fewest turns.
  const std::uint64_t low = (arrivals_ - 1) / 2;
  const std::uint64_t high = arrivals_ / 2;
  std::optional<std::int32_t> lowTurn;
  // For arrivals in turns 10, 10, 14 and 20, low is 1 and high is 2: seen reaches 2 at turn 10,
  // which sets lowTurn, then 3 at turn 14, giving a median of 12.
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

// A ratio of sums, so longer mazes weigh more: 10 turns for 5 advances and 90 for 30 give 100 /
// 35, about 2.86, not the 2.5 that averaging 2 and 3 would.
std::optional<double> TSlotStats::TurnsPerFewestAdvance() const {
  if (arrivedFewestSum_ == 0) return std::nullopt;
  return static_cast<double>(arrivedTurnSum_) / static_cast<double>(arrivedFewestSum_);
}

std::optional<double> TSlotStats::MicrosecondsPerDecision() const {
  if (timedDecisions_ == 0) return std::nullopt;
  return static_cast<double>(timedNanoseconds_) / 1000.0 / static_cast<double>(timedDecisions_);
}

void TPairStats::TSpread::Add(long double value) {
  // Welford's update: no sum of squares to lose its digits to the mean's.
  ++count;
  const long double delta = value - mean;
  mean += delta / static_cast<long double>(count);
  // Needs the delta from the old mean and the distance from the new one, so the mean must be
  // updated in between.
  squares += delta * (value - mean);
}

void TPairStats::Add(const TSlotOutcome& a, const TSlotOutcome& b,
                     std::optional<std::uint64_t> unit) {
  ++races_;
  if (a.arrived && (!b.arrived || a.order < b.order)) ++aFirst_;
  if (b.arrived && (!a.arrived || b.order < a.order)) ++bFirst_;
  // Without a unit each race closes the one before it. On the first race there is nothing to
  // close, and Closed returns the spread unchanged.
  if (!unit || unit != unit_) {
    if (unit && unit_ && *unit < *unit_)
      throw TRangeError("Range check error: the races of a unit come together");
    // Has to precede the resets, as Closed reads the sum and count of the unit that is ending.
    units_ = Closed();
    unitSum_ = 0;
    unitCount_ = 0;
  }
  unit_ = unit;
  if (!a.arrived || !b.arrived) return;
  ++both_;
  ++unitCount_;
  // Widened before subtracting, so the difference of two 32-bit turns cannot overflow.
  const std::int64_t difference = std::int64_t{a.turn} - b.turn;
  if (__builtin_add_overflow(unitSum_, difference, &unitSum_)) RaiseOverflow();
}

// Works on a copy, so figures can be read in the middle of a unit without ending it; a unit with
// no race both finished adds no sample.
TPairStats::TSpread TPairStats::Closed() const {
  TSpread spread = units_;
  if (unitCount_ > 0) {
    spread.Add(static_cast<long double>(unitSum_) / static_cast<long double>(unitCount_));
  }
  return spread;
}

std::optional<double> TPairStats::MeanDifference() const {
  const TSpread spread = Closed();
  if (spread.count == 0) return std::nullopt;
  return static_cast<double>(spread.mean);
}

std::optional<std::pair<double, double>> TPairStats::Interval95() const {
  const TSpread spread = Closed();
  if (spread.count < 2) return std::nullopt;
  const auto n = static_cast<long double>(spread.count);
  // Unit differences of 2 and 4 have mean 3 and squares 2, so the variance is 2 and the half width
  // 12.7062 * sqrt(2 / 2), giving about -9.71 to 15.71.
  const long double variance = std::max<long double>(0, spread.squares / (n - 1));
  const long double half = StudentT975(spread.count - 1) * std::sqrt(variance / n);
  return std::pair{static_cast<double>(spread.mean - half),
                   static_cast<double>(spread.mean + half)};
}

double StudentT975(std::uint64_t freedom) {
  static constexpr std::array<double, 30> Table{
      12.7062, 4.3027, 3.1824, 2.7764, 2.5706, 2.4469, 2.3646, 2.3060, 2.2622, 2.2281,
      2.2010,  2.1788, 2.1604, 2.1448, 2.1314, 2.1199, 2.1098, 2.1009, 2.0930, 2.0860,
      2.0796,  2.0739, 2.0687, 2.0639, 2.0595, 2.0555, 2.0518, 2.0484, 2.0452, 2.0423};
  if (freedom == 0) throw TRangeError("Range check error: Student's t needs a degree of freedom");
  if (freedom <= Table.size()) return Table[freedom - 1];
  // Beyond the table, the expansion about the normal quantile is good to the fourth decimal.
  const double z = 1.959963984540054;
  const double v = static_cast<double>(freedom);
  const double z3 = z * z * z;
  const double z5 = z3 * z * z;
  const double z7 = z5 * z * z;
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
}

std::size_t PairIndex(int a, int b) {
  if (a < 1 || b > SlotCount || a >= b)
    throw TRangeError("Range check error: no pair of brains " + std::to_string(a) + " and " +
                      std::to_string(b));
  // Pairs before brain a's: (a - 1) rows, each as long as the brains after its own.
  const int before = (a - 1) * SlotCount - (a - 1) * a / 2;
  // With six slots, (2, 3) has 6 - 1 = 5 pairs before it and lands on 5; the last pair, (5, 6),
  // lands on 14.
  return static_cast<std::size_t>(before + (b - a - 1));
}

void TMazeSetStats::Add(const TRaceOutcome& outcome) {
  ++races;
  if (outcome.crash) {
    ++crashed;
    if (outcome.crash->slot >= 1 && outcome.crash->slot <= SlotCount) {
      bySlot[static_cast<std::size_t>(RacedBrain(outcome.crash->slot, outcome.rotation) - 1)]
          .AddCrash();
    } else {
      ++crashedOutsideBrains;
    }
    return;
  }
  if (outcome.timeUp) ++timeUp;
  // Relies on RacedBrain giving every slot a different brain; a brain left out would stay null and
  // be dereferenced in the pair loop.
  std::array<const TSlotOutcome*, SlotCount> byBrain{};
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto brain = static_cast<std::size_t>(RacedBrain(slot, outcome.rotation) - 1);
    byBrain[brain] = &outcome.bySlot[static_cast<std::size_t>(slot - 1)];
    bySlot[brain].Add(*byBrain[brain]);
  }
  // Races 1 to 6 are the first maze's, 7 to 12 the second's, and so on.
  const auto unit = rotated
                        ? std::optional<std::uint64_t>((outcome.race + SlotCount - 1) / SlotCount)
                        : std::nullopt;
  // The unit comes from the race number, so a crashed race does not shift later ones: race 6 gives
  // 11 / 6 = 1, race 7 gives 12 / 6 = 2. A rotated set must be added in ascending order, or the
  // pairs raise a range error.
  for (int a = 1; a <= SlotCount; ++a) {
    for (int b = a + 1; b <= SlotCount; ++b) {
      pairs[PairIndex(a, b)].Add(*byBrain[static_cast<std::size_t>(a - 1)],
                                 *byBrain[static_cast<std::size_t>(b - 1)], unit);
    }
  }
}

void TCrashLog::Add(const TRaceOutcome& outcome, const std::string& maze) {
  const auto note = [&](const TFault& fault) {
    // Counted even once the kept lines are full, so Count can exceed the number of Lines.
    ++count_;
    if (lines_.size() < Kept) {
      lines_.push_back("race " + std::to_string(outcome.race) + " (" + maze +
                       "): " + DescribeFault(outcome, fault));
    }
  };
  if (outcome.crash) {
    note(*outcome.crash);
    return;
  }
  for (const TSlotOutcome& s : outcome.bySlot) {
    if (s.fault) note(*s.fault);
  }
}

}  // namespace skitterun
