#include "runner/statistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"
#include "runner/race_outcome.h"
#include "runner/runner_support.h"
#include "runner/summary_tables.h"

namespace skitterun {
namespace {

using namespace test;

TEST(SlotStats, SummarisesTheRacesASlotFinished) {
  TSlotStats even;  // four arrivals: the median lies between the middle two
  for (const TSlotOutcome& s : {Arrived(30, 2, 10), Arrived(10, 1, 10), Arrived(100, 6, 20),
                                Arrived(20, 1, 10), Stranded(10), Stranded(std::nullopt)}) {
    even.Add(s);
  }
  EXPECT_EQ(even.Races(), 6u);
  EXPECT_EQ(even.Arrivals(), 4u);
  EXPECT_DOUBLE_EQ(*even.MeanTurns(), 40.0);
  EXPECT_DOUBLE_EQ(*even.MedianTurns(), 25.0);
  EXPECT_EQ(even.WorstTurns(), 100);
  EXPECT_EQ(even.Wins(), 2u);
  EXPECT_DOUBLE_EQ(*even.MeanFewestAdvances(), 12.0);           // 60 over the five solvable mazes
  EXPECT_DOUBLE_EQ(*even.TurnsPerFewestAdvance(), 160.0 / 50);  // over the four it finished

  TSlotStats odd;
  for (const TSlotOutcome& s : {Arrived(7, 3, 5), Arrived(7, 2, 5), Arrived(5, 4, 5)}) odd.Add(s);
  EXPECT_DOUBLE_EQ(*odd.MedianTurns(), 7.0);
  EXPECT_EQ(odd.Wins(), 0u);

  TSlotStats never;
  never.Add(Stranded(std::nullopt));
  EXPECT_FALSE(never.MeanTurns());
  EXPECT_FALSE(never.MedianTurns());
  EXPECT_FALSE(never.WorstTurns());
  EXPECT_FALSE(never.MeanFewestAdvances());
  EXPECT_FALSE(never.TurnsPerFewestAdvance());
  EXPECT_FALSE(never.MicrosecondsPerDecision());
}

TEST(SlotStats, AddsUpInvalidAnswersDecisionsAndTheirTime) {
  TSlotStats stats;
  TSlotOutcome a = Arrived(10, 1, 5);
  a.invalid = 2;
  a.decisions = 10;
  a.timedDecisions = 3;
  a.timedNanoseconds = 3000;
  TSlotOutcome b = Stranded(5);
  b.invalid = 1;
  b.decisions = 40;
  b.timedDecisions = 1;
  b.timedNanoseconds = 9000;
  stats.Add(a);
  stats.Add(b);
  EXPECT_EQ(stats.Invalid(), 3u);
  EXPECT_EQ(stats.Decisions(), 50u);
  EXPECT_DOUBLE_EQ(*stats.MicrosecondsPerDecision(), 3.0);
}

// A fault retires only its slot, which still ran the race; a crashed race has no results and
// counts against the slot being called, or against nobody. With the lineup rotated, the figures go
// to the brain file that raced in the slot.
TEST(MazeSetStats, CountsFaultsAndCrashesAgainstTheBrainThatRacedInTheSlot) {
  TMazeSetStats set;
  TRaceOutcome ended;
  for (TSlotOutcome& s : ended.bySlot) s = Arrived(50, 1, 10);
  TRaceOutcome faulted = ended;
  faulted.bySlot[1] = Stranded(10);
  faulted.bySlot[1].fault = FaultAt(ActivityCode(2, TBrainEntry::Reset), 0, "crashed");
  TRaceOutcome inSlot3 = ended;
  inSlot3.crash = FaultAt(ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4, "crashed");
  TRaceOutcome rotated = inSlot3;
  rotated.rotation = 2;  // slot 3 races brain 5
  TRaceOutcome outside = ended;
  outside.crash = FaultAt(0, 4, "crashed");
  for (const TRaceOutcome* o : {&ended, &faulted, &inSlot3, &rotated, &outside}) set.Add(*o);
  EXPECT_EQ(set.races, 5u);
  EXPECT_EQ(set.crashed, 3u);
  EXPECT_EQ(set.crashedOutsideBrains, 1u);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const TSlotStats& s = set.bySlot[static_cast<std::size_t>(slot - 1)];
    EXPECT_EQ(s.Races(), 2u) << slot;
    EXPECT_EQ(s.Arrivals(), slot == 2 ? 1u : 2u) << slot;
    EXPECT_EQ(s.Faults(), slot == 2 || slot == 3 || slot == 5 ? 1u : 0u) << slot;
  }
}

// Four races of brains A and B by hand: A first twice, B once, one neither home; where both
// arrived the differences are 10, -4, 6 and 0 turns.
TEST(HeadToHead, CountsWhoArrivedFirstAndPairsTheTurnsOfRacesBothFinished) {
  TPairStats pair;
  const struct {
    TSlotOutcome a, b;
  } races[] = {
      {Arrived(50, 2, 10), Arrived(40, 1, 10)},  // both home, B first: +10
      {Arrived(36, 1, 10), Arrived(40, 2, 10)},  // -4
      {Arrived(46, 3, 10), Arrived(40, 4, 10)},  // +6, A first
      {Arrived(40, 1, 10), Arrived(40, 2, 10)},  // 0: the same turn, A's slot first
      {Arrived(90, 5, 10), Stranded(10)},        // A first, not paired
      {Stranded(10), Stranded(10)},
  };
  for (const auto& r : races) pair.Add(r.a, r.b);
  EXPECT_EQ(pair.Races(), 6u);
  EXPECT_EQ(pair.AFirst(), 4u);
  EXPECT_EQ(pair.BFirst(), 1u);
  EXPECT_EQ(pair.BothHome(), 4u);
  EXPECT_DOUBLE_EQ(*pair.MeanDifference(), 3.0);
  // Squares about the mean 49 + 49 + 9 + 9 over 3; t(0.975, 3) = 3.1824.
  const double half = 3.1824 * std::sqrt(116.0 / 3 / 4);
  ASSERT_TRUE(pair.Interval95());
  EXPECT_NEAR(pair.Interval95()->first, 3 - half, 1e-9);
  EXPECT_NEAR(pair.Interval95()->second, 3 + half, 1e-9);

  TPairStats once;
  once.Add(Arrived(5, 1, 1), Arrived(9, 2, 1));
  EXPECT_DOUBLE_EQ(*once.MeanDifference(), -4.0);
  EXPECT_FALSE(once.Interval95());  // one pair says nothing of the spread
  EXPECT_FALSE(TPairStats().MeanDifference());

  const struct {
    std::uint64_t freedom;
    double t;
  } quantiles[] = {{1, 12.7062}, {2, 4.3027},    {30, 2.0423},     {31, 2.0395},
                   {60, 2.0003}, {1000, 1.9623}, {1000000, 1.9600}};
  for (const auto& q : quantiles) EXPECT_NEAR(StudentT975(q.freedom), q.t, 1e-4) << q.freedom;
  EXPECT_THROW(StudentT975(0), TRangeError);
}

// In a set, the pairs go by brain: with the lineup rotated, brain b's results come from the slot
// it raced in.
TEST(HeadToHead, PairsBrainsWhateverSlotTheyRacedFromAndShowsATable) {
  TMazeSetStats set;
  for (const std::uint8_t rotation : {0, 1}) {
    TRaceOutcome race;
    race.rotation = rotation;
    for (std::size_t i = 0; i < SlotCount; ++i) {
      race.bySlot[i] = Stranded(10);
      race.bySlot[i].name = "B" + std::to_string(RacedBrain(static_cast<int>(i + 1), rotation));
    }
    // Brain 2 home in 30 and 20 turns, brain 3 in 40 and 26; the others nowhere.
    race.bySlot[rotation == 0 ? 1 : 0] = Arrived(rotation == 0 ? 30 : 20, 1, 10);
    race.bySlot[rotation == 0 ? 2 : 1] = Arrived(rotation == 0 ? 40 : 26, 2, 10);
    set.Add(race);
  }
  const TPairStats& pair = set.pairs[PairIndex(2, 3)];
  EXPECT_EQ(pair.AFirst(), 2u);
  EXPECT_EQ(pair.BothHome(), 2u);
  EXPECT_DOUBLE_EQ(*pair.MeanDifference(), -8.0);
  EXPECT_EQ(set.pairs[PairIndex(1, 2)].BFirst(), 2u);
  EXPECT_EQ(set.pairs[PairIndex(4, 5)].Races(), 2u);
  EXPECT_EQ(set.pairs[PairIndex(4, 5)].AFirst() + set.pairs[PairIndex(4, 5)].BFirst(), 0u);
  EXPECT_EQ(set.bySlot[1].Wins(), 2u);
  EXPECT_EQ(PairIndex(1, 2), 0u);
  EXPECT_EQ(PairIndex(5, 6), PairCount - 1);
  EXPECT_THROW(PairIndex(3, 3), TRangeError);

  const auto lines = test::Lines(HeadToHeadTable(set));
  ASSERT_EQ(lines.size(), 1 + PairCount);
  EXPECT_EQ(test::Squeezed(lines[0]), "A B races A first B first both home A - B 95% CI");
  // Differences -10 and -6: mean -8, spread sqrt(8), t(0.975, 1) = 12.7062.
  EXPECT_EQ(test::Squeezed(lines[1 + PairIndex(2, 3)]),
            "Maroon.so Red.so 2 2 0 2 -8.0 -33.4 .. 17.4");
  EXPECT_EQ(test::Squeezed(lines[1 + PairIndex(1, 6)]), "Black.so Fuchsia.so 2 0 0 0 - -");
}

// Three mazes raced from every slot in turn, brain 1 against brain 2: within a maze the
// differences hardly vary, between mazes they do. The six races of a maze are one difference, their
// mean (the third maze's over the four races brain 2 finished); taken race by race, the interval
// would be five times too narrow.
TEST(HeadToHead, UnderRotationAMazeIsOneDifferenceAndTheIntervalIsOverTheMazes) {
  const std::vector<std::vector<std::optional<std::int32_t>>> differences{
      {-10, -10, -10, -10, -10, -10},
      {-30, -30, -30, -30, -30, -30},
      {-24, std::nullopt, -28, -26, std::nullopt, -26}};
  const auto race = [](std::uint64_t number, std::optional<std::int32_t> difference) {
    TRaceOutcome outcome;
    outcome.race = number;
    outcome.rotation = static_cast<std::uint8_t>((number - 1) % SlotCount);
    for (int slot = 1; slot <= SlotCount; ++slot) {
      TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      const int brain = RacedBrain(slot, outcome.rotation);
      s = Stranded(10);
      if (brain == 1) s = Arrived(100, 1, 10);
      if (brain == 2 && difference) s = Arrived(100 - *difference, 2, 10);
    }
    return outcome;
  };
  TMazeSetStats byMaze;
  byMaze.rotated = true;
  TMazeSetStats byRace;
  std::uint64_t number = 0;
  for (const auto& maze : differences) {
    for (const auto& difference : maze) {
      byMaze.Add(race(++number, difference));
      byRace.Add(race(number, difference));
    }
  }
  const TPairStats& pair = byMaze.pairs[PairIndex(1, 2)];
  EXPECT_EQ(pair.Races(), 18u);
  EXPECT_EQ(pair.BothHome(), 16u);
  EXPECT_EQ(pair.Units(), 3u);
  EXPECT_EQ(byRace.pairs[PairIndex(1, 2)].Units(), 16u);
  // Mazes -10, -30, -26: mean -22, squares about it 224 over 2, t(0.975, 2) = 4.3027. Races: mean
  // -21.5, t(0.975, 15) = 2.1314.
  const auto row = [](const TMazeSetStats& set) {
    return test::Squeezed(test::Lines(HeadToHeadTable(set))[1 + PairIndex(1, 2)]);
  };
  EXPECT_EQ(row(byMaze), "Black.so Maroon.so 18 18 0 16 -22.0 -48.3 .. 4.3");
  EXPECT_EQ(row(byRace), "Black.so Maroon.so 18 18 0 16 -21.5 -26.5 .. -16.5");
  // Brains that never both arrive leave the mazes no difference to count.
  EXPECT_EQ(byMaze.pairs[PairIndex(3, 4)].Units(), 0u);
  EXPECT_FALSE(byMaze.pairs[PairIndex(3, 4)].Interval95());

  // A unit comes together: a race of an earlier maze after a later one is a broken caller.
  TPairStats back;
  back.Add(Arrived(5, 1, 1), Arrived(9, 2, 1), 2);
  EXPECT_THROW(back.Add(Arrived(5, 1, 1), Arrived(9, 2, 1), 1), TRangeError);
}

}  // namespace
}  // namespace skitterun
