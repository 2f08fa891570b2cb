/*
 * Checks, against figures worked out by hand, how the outcomes of races become statistics, tables,
 * escaped text and result files. Arrived and Stranded build slot outcomes that most of the
 * statistics tests add to per-slot, per-pair or whole-set totals and then read back. The crash
 * tests start from the failure a lost worker left and follow it into a fault, its wording and a
 * retry job. The save gate tests fork a child that shares the gate and use pipes to fix the order
 * of events between the two processes. Each test builds its own data, so none depends on another
 * having run.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/errors.h"
#include "runner/output_files.h"
#include "runner/race_job.h"
#include "runner/result_writers.h"
#include "runner/runner_support.h"
#include "runner/statistics.h"
#include "runner/summary_tables.h"
#include "runner/text_escaping.h"

namespace skitterun {
namespace {

using namespace std::chrono_literals;

// Sets only what an arrival needs; faults, invalid answers, decision counts and start keep their
// defaults, so a test that wants them fills them in afterwards.
TSlotOutcome Arrived(std::int32_t turn, std::uint8_t order, std::optional<std::int32_t> fewest) {
  TSlotOutcome s;
  s.name = "Ant";
  s.arrived = true;
  s.turn = turn;
  s.order = order;
  s.fewestAdvances = fewest;
  return s;
}

// Leaves arrived, turn and order at their defaults. An empty fewest stands for a maze with no way
// home from the slot, which the averages over fewest advances must leave out.
TSlotOutcome Stranded(std::optional<std::int32_t> fewest) {
  TSlotOutcome s;
  s.name = "Ant";
  s.fewestAdvances = fewest;
  return s;
}

TEST(SlotStats, SummarisesTheRacesASlotFinished) {
  TSlotStats even;  // four arrivals: the median lies between the middle two
  for (const TSlotOutcome& s : {Arrived(30, 2, 10), Arrived(10, 1, 10), Arrived(100, 6, 20),
                                Arrived(20, 1, 10), Stranded(10), Stranded(std::nullopt)}) {
    even.Add(s);
  }
  // The turns 30, 10, 100 and 20 add up to 160, so the mean over the four arrivals is 40. Sorted
  // they are 10, 20, 30, 100 and the median is (20 + 30) / 2 = 25. The two stranded outcomes count
  // as races but enter none of these turn figures.
  EXPECT_EQ(even.Races(), 6u);
  EXPECT_EQ(even.Arrivals(), 4u);
  EXPECT_DOUBLE_EQ(*even.MeanTurns(), 40.0);
  EXPECT_DOUBLE_EQ(*even.MedianTurns(), 25.0);
  EXPECT_EQ(even.WorstTurns(), 100);
  EXPECT_EQ(even.Wins(), 2u);
  EXPECT_DOUBLE_EQ(*even.MeanFewestAdvances(), 12.0);           // 60 over the five solvable mazes
  // Both sums cover the same four races: 160 turns over 10 + 10 + 20 + 10 advances. Dividing by
  // the 60 of the line above would mix in a maze the slot never finished.
  EXPECT_DOUBLE_EQ(*even.TurnsPerFewestAdvance(), 160.0 / 50);  // over the four it finished

  TSlotStats odd;
  // The turns come unsorted and with a duplicate: sorted they are 5, 7, 7, with 7 in the middle.
  // The orders are 3, 2 and 4, so none of the arrivals is a win.
  for (const TSlotOutcome& s : {Arrived(7, 3, 5), Arrived(7, 2, 5), Arrived(5, 4, 5)}) odd.Add(s);
  EXPECT_DOUBLE_EQ(*odd.MedianTurns(), 7.0);
  EXPECT_EQ(odd.Wins(), 0u);

  // With no arrival, no solvable maze and no timed decision there is nothing to divide by, so each
  // figure is an empty optional rather than a zero that could be taken for a result.
  TSlotStats never;
  never.Add(Stranded(std::nullopt));
  EXPECT_FALSE(never.MeanTurns());
  EXPECT_FALSE(never.MedianTurns());
  EXPECT_FALSE(never.WorstTurns());
  EXPECT_FALSE(never.MeanFewestAdvances());
  EXPECT_FALSE(never.TurnsPerFewestAdvance());
  EXPECT_FALSE(never.MicrosecondsPerDecision());
}

// Only some decisions are timed, so the time per decision divides by the timed ones: 3000 + 9000
// ns over 3 + 1 is 3000 ns, or 3 microseconds. Dividing by all 50 decisions would give 0.24, and
// averaging the two races' own means of 1 and 9 would give 5.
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
  // Each later outcome is copied from an earlier one, so the order matters: rotated is taken from
  // inSlot3 after its crash was set and carries the same crash in slot 3, now charged to another
  // brain.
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
  // The set's bySlot goes by brain, not by slot. Only the first two outcomes have results, hence
  // two races each; brain 2 lost one arrival to its fault in Reset. Brain 3 is charged for the
  // crash in the unrotated race and brain 5 for the same crash at rotation 2, while the crash
  // outside any brain is charged to none.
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
  // Who came first goes by arrival order, not by turn: the third race counts for A at order 3
  // against 4, although its turn is the later one. A lone arrival also counts as first, but only
  // races both finished enter the mean: (10 - 4 + 6 + 0) / 4 = 3.
  EXPECT_EQ(pair.Races(), 6u);
  EXPECT_EQ(pair.AFirst(), 4u);
  EXPECT_EQ(pair.BFirst(), 1u);
  EXPECT_EQ(pair.BothHome(), 4u);
  EXPECT_DOUBLE_EQ(*pair.MeanDifference(), 3.0);
  // Squares about the mean 49 + 49 + 9 + 9 over 3; t(0.975, 3) = 3.1824.
  const double half = 3.1824 * std::sqrt(116.0 / 3 / 4);
  ASSERT_TRUE(pair.Interval95());
  // The tolerance is far finer than the four decimals of the quantile, so this passes only if the
  // interval is computed with exactly 3.1824; a t value with more digits would move the bounds by
  // about 0.0001.
  EXPECT_NEAR(pair.Interval95()->first, 3 - half, 1e-9);
  EXPECT_NEAR(pair.Interval95()->second, 3 + half, 1e-9);

  TPairStats once;
  once.Add(Arrived(5, 1, 1), Arrived(9, 2, 1));
  EXPECT_DOUBLE_EQ(*once.MeanDifference(), -4.0);
  EXPECT_FALSE(once.Interval95());  // one pair says nothing of the spread
  EXPECT_FALSE(TPairStats().MeanDifference());

  // The degrees of freedom run from 1, where the quantile is widest, to a million, where it has
  // come down to the normal distribution's 1.96. Zero has no quantile and throws, so a single pair
  // must be caught before the lookup.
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
      // Everyone starts out stranded and named after their brain; the two assignments below then
      // replace whole outcomes, names included, for brains 2 and 3.
      race.bySlot[i] = Stranded(10);
      race.bySlot[i].name = "B" + std::to_string(RacedBrain(static_cast<int>(i + 1), rotation));
    }
    // Brain 2 home in 30 and 20 turns, brain 3 in 40 and 26; the others nowhere.
    race.bySlot[rotation == 0 ? 1 : 0] = Arrived(rotation == 0 ? 30 : 20, 1, 10);
    // Rotation 1 moves each brain one slot down: brain 2 races from slot 1 and brain 3 from slot
    // 2, so the array indexes drop from 1 and 2 to 0 and 1. Pairing by slot would compare the
    // wrong brains in the second race.
    race.bySlot[rotation == 0 ? 2 : 1] = Arrived(rotation == 0 ? 40 : 26, 2, 10);
    set.Add(race);
  }
  const TPairStats& pair = set.pairs[PairIndex(2, 3)];
  EXPECT_EQ(pair.AFirst(), 2u);
  EXPECT_EQ(pair.BothHome(), 2u);
  EXPECT_DOUBLE_EQ(*pair.MeanDifference(), -8.0);
  // Brain 1 never arrives while brain 2 does, so B is first twice. Brains 4 and 5 never arrive:
  // their races are counted, yet neither is first.
  EXPECT_EQ(set.pairs[PairIndex(1, 2)].BFirst(), 2u);
  EXPECT_EQ(set.pairs[PairIndex(4, 5)].Races(), 2u);
  EXPECT_EQ(set.pairs[PairIndex(4, 5)].AFirst() + set.pairs[PairIndex(4, 5)].BFirst(), 0u);
  EXPECT_EQ(set.bySlot[1].Wins(), 2u);
  // Pairs are numbered from 0 for (1, 2) up to PairCount - 1 for (5, 6), and the table prints its
  // rows in this order below the header. A brain paired with itself has no index and throws.
  EXPECT_EQ(PairIndex(1, 2), 0u);
  EXPECT_EQ(PairIndex(5, 6), PairCount - 1);
  EXPECT_THROW(PairIndex(3, 3), TRangeError);

  const auto lines = testing::Lines(HeadToHeadTable(set));
  ASSERT_EQ(lines.size(), 1 + PairCount);
  EXPECT_EQ(testing::Squeezed(lines[0]), "A B races A first B first both home A - B 95% CI");
  // Differences -10 and -6: mean -8, spread sqrt(8), t(0.975, 1) = 12.7062.
  EXPECT_EQ(testing::Squeezed(lines[1 + PairIndex(2, 3)]),
            "Maroon.so Red.so 2 2 0 2 -8.0 -33.4 .. 17.4");
  // Two brains that were never both home have no mean and no interval; the table shows a dash for
  // each instead of a zero.
  EXPECT_EQ(testing::Squeezed(lines[1 + PairIndex(1, 6)]), "Black.so Fuchsia.so 2 0 0 0 - -");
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
    // Race numbers count from 1 and run on across the mazes, six to a maze: 1 to 6, 7 to 12 and 13
    // to 18. The rotation therefore starts again at 0 with each maze's first race.
    outcome.rotation = static_cast<std::uint8_t>((number - 1) % SlotCount);
    for (int slot = 1; slot <= SlotCount; ++slot) {
      TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      const int brain = RacedBrain(slot, outcome.rotation);
      s = Stranded(10);
      if (brain == 1) s = Arrived(100, 1, 10);
      // Brain 1 always needs 100 turns, so brain 2 needs 100 minus the wanted difference: for -10
      // it arrives at turn 110, and 100 - 110 gives the -10 back. An empty difference leaves brain
      // 2 stranded.
      if (brain == 2 && difference) s = Arrived(100 - *difference, 2, 10);
    }
    return outcome;
  };
  // Both sets take the very same outcomes and differ only in the rotated flag, so any difference
  // in the figures below comes from the unit alone.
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
  // The counts stay per race even when the unit is the maze: 18 races, 16 of them finished by
  // both, but only 3 units for the interval.
  EXPECT_EQ(pair.Races(), 18u);
  EXPECT_EQ(pair.BothHome(), 16u);
  EXPECT_EQ(pair.Units(), 3u);
  EXPECT_EQ(byRace.pairs[PairIndex(1, 2)].Units(), 16u);
  // Mazes -10, -30, -26: mean -22, squares about it 224 over 2, t(0.975, 2) = 4.3027. Races: mean
  // -21.5, t(0.975, 15) = 2.1314.
  const auto row = [](const TMazeSetStats& set) {
    return testing::Squeezed(testing::Lines(HeadToHeadTable(set))[1 + PairIndex(1, 2)]);
  };
  // By maze the half width is 4.3027 * sqrt(112 / 3) = 26.3 around -22. The third maze weighs as
  // much as the others although it has four paired races, which is why the mean differs from the
  // -21.5 over the 16 races.
  EXPECT_EQ(row(byMaze), "Black.so Maroon.so 18 18 0 16 -22.0 -48.3 .. 4.3");
  EXPECT_EQ(row(byRace), "Black.so Maroon.so 18 18 0 16 -21.5 -26.5 .. -16.5");
  // Brains that never both arrive leave the mazes no difference to count.
  EXPECT_EQ(byMaze.pairs[PairIndex(3, 4)].Units(), 0u);
  EXPECT_FALSE(byMaze.pairs[PairIndex(3, 4)].Interval95());

  // A unit comes together: a race of an earlier maze after a later one is a broken caller.
  TPairStats back;
  // The third argument numbers the unit. The earlier tests leave it out, and there each pair
  // counts as a unit of its own.
  back.Add(Arrived(5, 1, 1), Arrived(9, 2, 1), 2);
  EXPECT_THROW(back.Add(Arrived(5, 1, 1), Arrived(9, 2, 1), 1), TRangeError);
}

// The legend says what the interval's unit is.
TEST(HeadToHead, TheLegendNamesTheUnit) {
  // An empty set is enough, since only the legend is looked at. The searched phrases contain line
  // breaks, so wrapping the legend differently fails this test even if its words stay the same.
  TMazeSetStats set;
  TRunFacts facts;
  const std::string byRace = TextSummary(facts, {&set}, {});
  EXPECT_NE(byRace.find("the unit being the race, with its 95% confidence interval (paired).\n"),
            std::string::npos)
      << byRace;
  facts.rotated = true;
  const std::string byMaze = testing::Squeezed(TextSummary(facts, {&set}, {}));
  EXPECT_NE(byMaze.find("the unit being\nthe maze: its races both finished count once"),
            std::string::npos)
      << byMaze;
  EXPECT_NE(byMaze.find("interval over the mazes\n(paired)."), std::string::npos) << byMaze;
}

// The activity code packs the slot and the entry being called into one number, and the outcome has
// to get both back from it. A code that names no valid slot and entry must fall back to the
// wording for a crash outside any brain, not index a slot that does not exist.
TEST(RaceCrash, NamesTheAntFileEntryAndTurnFromTheStatusItLeft) {
  const struct {
    std::uint32_t activity;
    std::int32_t turn;
    const char* text;
  } cases[] = {
      {ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4,
       "the brain of ant #3 (Red.so) crashed in YouAreFacingAWall at turn 4: Aborted (SIGABRT)"},
      {ActivityCode(6, TBrainEntry::YouAreNotFacingAWall), 12,
       "the brain of ant #6 (Fuchsia.so) crashed in YouAreNotFacingAWall at turn 12: Aborted "
       "(SIGABRT)"},
      {ActivityCode(1, TBrainEntry::Reset), 0,
       "the brain of ant #1 (Black.so) crashed in Reset while being placed: Aborted (SIGABRT)"},
      {0, 9, "the race's worker crashed outside any brain call at turn 9: Aborted (SIGABRT)"},
      // Status a brain scribbled over: no slot 9, no entry 0.
      {ActivityCode(9, TBrainEntry::Reset), 2,
       "the race's worker crashed outside any brain call at turn 2: Aborted (SIGABRT)"},
      {ActivityCode(2, TBrainEntry::None), 2,
       "the race's worker crashed outside any brain call at turn 2: Aborted (SIGABRT)"},
  };
  for (const auto& c : cases) {
    const TRaceOutcome lost =
        LostRaceOutcome(5, {TJobFailure::Signal, SIGABRT, c.activity, c.turn}, {});
    EXPECT_EQ(lost.race, 5u);
    ASSERT_TRUE(lost.crash);
    EXPECT_EQ(DescribeFault(lost, *lost.crash), c.text);
  }
  // Each way a worker is lost, in the window's words.
  const TRaceLimits limits{std::chrono::milliseconds(250), std::chrono::seconds(30)};
  const std::uint32_t wall = ActivityCode(3, TBrainEntry::YouAreFacingAWall);
  // The failure does not carry the limits, so they are passed in to be printed, with 250 ms shown
  // as 0.25 s. Exit status 0 is a fault here too: a worker that exits in the middle of a brain
  // call has lost its race however politely it left.
  const struct {
    TJobFailure failure;
    const char* reason;
  } ways[] = {
      {{TJobFailure::Signal, SIGSEGV, wall, 412}, "crashed: Segmentation fault (SIGSEGV)"},
      {{TJobFailure::Exit, 0, wall, 412}, "exited with status 0"},
      {{TJobFailure::CallLimit, 0, wall, 412}, "ran past the decision limit of 0.25 s"},
      {{TJobFailure::TimeLimit, 0, wall, 412}, "ran past the time limit of 30 s"},
      {{TJobFailure::Malformed, 0, wall, 412}, "sent a malformed message"},
      {{TJobFailure::Disconnected, 0, wall, 412}, "closed or replaced its worker's socket"},
  };
  for (const auto& w : ways) {
    const TFault fault = FaultOfFailure(w.failure, limits);
    EXPECT_EQ(fault.Reason(), w.reason);
    EXPECT_EQ(fault.slot, 3);
    EXPECT_EQ(fault.turn, 412);
  }
  // A fault keeps what happened apart from its detail. Reason joins the two directly, while
  // Describe puts the entry and the turn between them.
  EXPECT_EQ(FaultOfFailure(ways[0].failure, limits).Describe("Red.so"),
            "the brain of ant #3 (Red.so) crashed in YouAreFacingAWall at turn 412: Segmentation "
            "fault (SIGSEGV)");
}

// A worker that died is tried again without the brain that took it down, retired where it did;
// a death outside any brain call, or a brain that keeps killing its worker, costs the race.
TEST(RaceCrash, ARaceIsTriedAgainWithTheSlotThatKilledItsWorkerRetired) {
  const TRaceLimits limits{std::chrono::seconds(10), std::chrono::seconds(2)};
  TRaceJob job;
  job.race = 3;
  job.maze = TMazeSource::Generated(8, 0);
  const auto again = RetryWithout(
      job, {TJobFailure::Signal, SIGSEGV, ActivityCode(4, TBrainEntry::Reset), 0}, limits);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->retire.size(), 1u);
  EXPECT_EQ(again->retire[0],
            (TFault{4, TBrainEntry::Reset, 0, "crashed", "Segmentation fault (SIGSEGV)"}));
  // A crash does not limit the race, so lastTurn stays 0 here; in the time limit case below it is
  // set.
  EXPECT_EQ(again->lastTurn, 0);
  // A second death: both retired; the same slot earlier: its place moves.
  const auto twice = RetryWithout(
      *again, {TJobFailure::Exit, 0, ActivityCode(1, TBrainEntry::YouAreFacingAWall), 30}, limits);
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->retire.size(), 2u);
  const auto moved = RetryWithout(
      *twice, {TJobFailure::Exit, 0, ActivityCode(1, TBrainEntry::YouAreFacingAWall), 12}, limits);
  ASSERT_TRUE(moved);
  // Slot 1 is already on the list, so its entry takes the earlier turn 12 in place of 30 and the
  // list stays at two.
  ASSERT_EQ(moved->retire.size(), 2u);
  EXPECT_EQ(moved->retire[1].turn, 12);
  // Out of time in a brain call: the race ends where it was.
  const auto late = RetryWithout(
      job, {TJobFailure::TimeLimit, 0, ActivityCode(2, TBrainEntry::YouAreFacingAWall), 77},
      limits);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->lastTurn, 77);
  // No retry in either case: activity 0 names no brain to leave out, and a failure of kind Error
  // is not put down to a brain even though its activity code names one.
  EXPECT_FALSE(RetryWithout(job, {TJobFailure::Signal, SIGSEGV, 0, 9}, limits));
  EXPECT_FALSE(RetryWithout(
      job, {TJobFailure::Error, 0, ActivityCode(2, TBrainEntry::YouAreFacingAWall), 9, "x"},
      limits));
  // Tried as often as it may be: a brain that dies sooner each time cannot hold the run.
  std::optional<TRaceJob> tried = job;
  // Each death comes a turn sooner than the last, so every retry would look like progress and only
  // the count of tries can end the loop. The job is saved before the next call, so afterwards it
  // holds the last job that was granted.
  for (int turn = 100; tried; --turn) {
    job = *tried;
    tried = RetryWithout(
        job, {TJobFailure::Signal, SIGSEGV, ActivityCode(2, TBrainEntry::YouAreFacingAWall), turn},
        limits);
  }
  EXPECT_EQ(job.tries, 2 * SlotCount);
  EXPECT_FALSE(RetryWithout(
      job, {TJobFailure::Signal, SIGSEGV, ActivityCode(2, TBrainEntry::YouAreFacingAWall), 3},
      limits));
}

// CSV fields are quoted for a comma, a quote, a line break or padding at the ends, and inner
// quotes are doubled; a backslash or control byte passes through unchanged. JSON strings are
// always quoted and escape the backslash and control characters, while UTF-8 text stays as it is
// in both.
TEST(ResultText, QuotesCsvFieldsAndEscapesJsonStrings) {
  const struct {
    const char* text;
    const char* csv;
    const char* json;
  } cases[] = {
      {"Mapper", "Mapper", "\"Mapper\""},
      {"", "", "\"\""},
      {"Left, then right", "\"Left, then right\"", "\"Left, then right\""},
      {"the \"best\"", "\"the \"\"best\"\"\"", "\"the \\\"best\\\"\""},
      {" padded ", "\" padded \"", "\" padded \""},
      {"two\nlines", "\"two\nlines\"", "\"two\\nlines\""},
      {"back\\slash\x01", "back\\slash\x01", "\"back\\\\slash\\u0001\""},
      {"Trémaux", "Trémaux", "\"Trémaux\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
}

// What a terminal would act on becomes visible; what JSON cannot hold becomes valid.
TEST(ResultText, EscapesControlsAndBrokenUtf8ForTheTerminalAndForJson) {
  const struct {
    // A std::string, since one case holds a NUL byte and gives its length of 11; a plain C string
    // would end at that byte. The literal with the C1 control is split in two because the 2 after
    // it would otherwise be read as part of the hex escape.
    std::string text;
    const char* terminal;
    const char* json;
  } cases[] = {
      {"Trémaux ✓ 🐜", "Trémaux ✓ 🐜", "\"Trémaux ✓ 🐜\""},
      {"\x1b[31mRed\n", "\\x1b[31mRed\\x0a", "\"\\u001b[31mRed\\n\""},
      {"\x1b]0;title\a", "\\x1b]0;title\\x07", "\"\\u001b]0;title\\u0007\""},
      {std::string("nul\0tab\tcr\r", 11), "nul\\x00tab\\x09cr\\x0d", "\"nul\\u0000tab\\tcr\\r\""},
      {"del\x7f", "del\\x7f", "\"del\\u007f\""},
      // U+009B is a CSI to many terminals; U+00A0 is the first character past the C1 controls.
      {"c1\xC2\x9B"
       "2J \xC2\x80 \xC2\xA0",
       "c1\\u009b2J \\u0080 \xC2\xA0", "\"c1\\u009b2J \\u0080 \xC2\xA0\""},
      // Latin-1, a cut sequence, an overlong slash, a surrogate, past U+10FFFF.
      {"Z\xE4hler", "Z\\xe4hler", "\"Z\\ufffdhler\""},
      {"cut\xE2\x9C", "cut\\xe2\\x9c", "\"cut\\ufffd\\ufffd\""},
      {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80",
       "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
      // A backslash is doubled, so the name "\x1b" does not read as an escape.
      {"a\\x1b", "a\\\\x1b", "\"a\\\\x1b\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalText(c.text), c.terminal) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
  // With the second argument true, line breaks are kept for text of several lines; other controls
  // are still escaped.
  EXPECT_EQ(TerminalText("one\ntwo\x1b\n", true), "one\ntwo\\x1b\n");
}

// "7" and the byte 7 must not read alike: only printable characters that are not digits stand for
// themselves.
TEST(ResultText, ATraceRowShowsEachAnswerByteUnmistakably) {
  const struct {
    std::uint8_t answer;
    const char* shown;
  } cases[] = {
      {'L', "L"},     {'R', "R"},   {'A', "A"},      {'x', "x"},      {'7', "\\x37"},
      {'0', "\\x30"}, {7, "\\x07"}, {0, "\\x00"},    {',', "\",\""},  {'"', "\"\"\"\""},
      {' ', "\" \""}, {'\\', "\\"}, {0x7F, "\\x7f"}, {0xC8, "\\xc8"}, {0xFF, "\\xff"},
  };
  for (const auto& c : cases) {
    std::string row;
    // The flag true is written as "wall". The answer also has to survive as a CSV field, so a
    // comma, a quote and a space come out in quotes. A lone backslash stays as it is, since an
    // escaped byte is always four characters long.
    AppendTraceRow(row, 3, 12, 4, true, c.answer, 5, 38, TDirection::West);
    EXPECT_EQ(row, "3,12,4,wall," + std::string(c.shown) + ",5,38,West\n") << int{c.answer};
  }
}

// A cell is padded by what it shows, so escapes line up like any other text.
TEST(TextTable, ShowsCellsEscapedAndPadsThemByWhatTheyShow) {
  // The flag beside each heading aligns its column to the right. The escaped name shows 15
  // characters, 4 + 7 + 4, which sets the first column's width; "Trémaux" must count as 7 although
  // its é takes two bytes, or the numbers would not line up.
  TTextTable table({{"name", false}, {"n", true}});
  table.Row({"\x1b[31mRed\n", "1"});
  table.Row({"Trémaux", "22"});
  EXPECT_EQ(table.Text(),
            "name              n\n"
            "\\x1b[31mRed\\x0a   1\n"
            "Trémaux          22\n");
}

// The runner stops its workers only between saves: a worker killed halfway through one leaves its
// temporary file behind.
TEST(SaveGate, AClosedGateWaitsForTheSaveUnderWayAndLetsNoOtherStart) {
  const testing::TBrainFolder folder;
  // The gate and both pipes must exist before the fork, so that parent and child work on the same
  // ones.
  const TSharedSaveGate gate;
  int started[2];
  int again[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(again), 0);
  const pid_t child = fork();
  if (child == 0) {
    char c = 's';
    (*gate).Pass([&] {
      // Written from inside the save, so the parent cannot call Close before the save is under
      // way. The child leaves through _exit, which skips the exit handlers and buffered output it
      // inherited from the test program.
      if (write(started[1], &c, 1) != 1) _exit(1);
      // Gives the parent time to reach Close while the file is still missing; had Close not
      // waited, the check for "saved" would fail.
      std::this_thread::sleep_for(300ms);
      std::ofstream(folder / "first") << "saved";
    });
    // Holds the child back until the parent has closed the gate, so the second save certainly
    // meets a closed one.
    if (read(again[0], &c, 1) != 1) _exit(1);
    (*gate).Pass([&] { std::ofstream(folder / "second") << "saved"; });
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(started[0], &c, 1), 1);
  (*gate).Close(10s);
  EXPECT_EQ(testing::FileText(folder / "first"), "saved");
  ASSERT_EQ(write(again[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Exit status 0 shows that the second Pass returned without running its function, rather than
  // blocking or failing. The child is gone by now, so the file checked next cannot still appear.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "second"));
  for (const int fd : {started[0], started[1], again[0], again[1]}) close(fd);
}

// The child's save sleeps for good, so only the timeout can bring Close back. The lower bound
// shows that it waited its full time; the upper one is loose so that a busy machine does not fail
// the test.
TEST(SaveGate, GivesUpOnASaveThatNeverEnds) {
  const TSharedSaveGate gate;
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  const pid_t child = fork();
  if (child == 0) {
    (*gate).Pass([&] {
      if (write(started[1], "s", 1) != 1) _exit(1);
      pause();
    });
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(started[0], &c, 1), 1);
  const auto before = std::chrono::steady_clock::now();
  (*gate).Close(200ms);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  // The child must be killed before it is waited for, as it would never end by itself; waitpid
  // then clears it from the process table.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(started[0]);
  close(started[1]);
}

TEST(SaveNames, KeepAFilesOwnNameUnlessAnEarlierMazeTookIt) {
  const auto loaded = [](std::vector<std::string> files) {
    std::vector<TMazeSource> mazes;
    for (std::string& file : files) mazes.push_back(TMazeSource::Loaded(std::move(file), {}));
    return TSaveNames(mazes);
  };
  const TSaveNames names = loaded({"a/x.MAZ", "b/x.MAZ", "x-2.MAZ", "c/X.maz", "plain", "d/plain",
                                   ".hidden", "e/.hidden", "seed-7.MAZ", "f/seed-8.MAZ"});
  // Folders are dropped and names compared without regard to case. The second x.MAZ takes x-2.MAZ,
  // so the real x-2.MAZ moves on to x-2-2.MAZ, and X.maz finds both x and x-2 taken and becomes
  // X-3.maz, keeping its own case. The dot that starts .hidden does not begin an extension, so the
  // number goes at the end.
  const std::vector<std::string> expected{"x.MAZ",      "x-2.MAZ",   "x-2-2.MAZ", "X-3.maz",
                                          "plain",      "plain-2",   ".hidden",   ".hidden-2",
                                          "seed-7.MAZ", "seed-8.MAZ"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(names.Loaded(i), expected[i]) << i;
  // Generated mazes give way to loaded files: seed 6 is free, but 7 and 8 are taken by files of
  // those names and get a -2.
  EXPECT_EQ(names.Generated(6), "seed-6.MAZ");
  EXPECT_EQ(names.Generated(7), "seed-7-2.MAZ");
  EXPECT_EQ(names.Generated(8), "seed-8-2.MAZ");
  // The seed is read whatever the case of the name, but the whole name has to match: missing
  // digits, stray characters, a minus sign or a further suffix give no seed.
  EXPECT_EQ(GeneratedSeed("SEED-12.maz"), 12u);
  for (const char* other : {"seed-.MAZ", "seed-1x.MAZ", "seed--1.MAZ", "seed-1.MAZ.bak", "x.MAZ"})
    EXPECT_EQ(GeneratedSeed(other), std::nullopt) << other;
}

// What a writer puts on a descriptor, read back.
std::string Written(TOutputFormat format, const std::vector<TRaceOutcome>& outcomes,
                    const TMazeSource& maze) {
  // A file in memory takes any amount of output without a reader, whereas a pipe would block the
  // writer once full.
  const int fd = memfd_create("results", 0);
  {
    TOutputStream out(fd, "results");
    const auto writer = MakeResultWriter(format, out);
    for (const TRaceOutcome& o : outcomes) writer->Race(o, maze);
    // The stream has to be flushed before the descriptor is read back. Leaving the scope then
    // destroys the writer before the stream it writes to, and the descriptor stays open for the
    // reading below.
    out.Flush();
  }
  std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  return text;
}

TEST(ResultWriters, WriteARowPerSlotOrAnObjectPerRace) {
  TRaceOutcome ended;
  ended.race = 1;
  ended.turns = 90;
  // Slots 1, 3 and 5 arrive at turns 80, 82 and 84 in order 1, 2 and 3; the others are stranded.
  // The starts 2 to 7 differ from the slot numbers, so swapped columns would show.
  for (std::size_t i = 0; i < SlotCount; ++i) {
    ended.bySlot[i] = i % 2 ? Stranded(70)
                            : Arrived(static_cast<std::int32_t>(80 + i),
                                      static_cast<std::uint8_t>(i / 2 + 1), 70);
    ended.bySlot[i].name = "B" + std::to_string(i + 1);
    ended.bySlot[i].start = static_cast<std::int32_t>(i + 2);
  }
  ended.bySlot[0].name = "Odd, \"one\"";
  ended.bySlot[1].invalid = 3;
  ended.bySlot[3].fewestAdvances = std::nullopt;
  ended.bySlot[3].fault =
      TFault{4, TBrainEntry::YouAreFacingAWall, 12, "threw an exception", "lost, \"badly\""};
  // Its slots are left at their defaults, since a crashed race has no results. The CSV leaves
  // their cells empty and repeats the crash text in all six rows.
  TRaceOutcome crashed;
  crashed.race = 2;
  crashed.turns = 4;
  crashed.crash =
      FaultAt(ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4, "crashed", "Aborted (SIGABRT)");
  // The slot results are those of the first race, but at rotation 1 slot 1 races Maroon.so and
  // slot 6 Black.so. The fault's text has to follow, naming Blue.so for slot 4 instead of
  // Green.so.
  TRaceOutcome rotated = ended;
  rotated.race = 3;
  rotated.rotation = 1;
  const TMazeSource maze = TMazeSource::Generated(17, 0);

  const std::string red =
      "the brain of ant #3 (Red.so) crashed in YouAreFacingAWall at turn 4: Aborted (SIGABRT)";
  EXPECT_EQ(
      Written(TOutputFormat::Csv, {ended, crashed, rotated}, maze),
      "race,maze,slot,brain,name,arrived,turn,order,invalid,crash,fewest,start\n"
      "1,seed:17,1,Black.so,\"Odd, \"\"one\"\"\",true,80,1,0,,70,2\n"
      "1,seed:17,2,Maroon.so,B2,false,,,3,,70,3\n"
      "1,seed:17,3,Red.so,B3,true,82,2,0,,70,4\n"
      "1,seed:17,4,Green.so,B4,false,,,0,\"the brain of ant #4 (Green.so) threw an exception "
      "in YouAreFacingAWall at turn 12: lost, \"\"badly\"\"\",,5\n"
      "1,seed:17,5,Blue.so,B5,true,84,3,0,,70,6\n"
      "1,seed:17,6,Fuchsia.so,B6,false,,,0,,70,7\n"
      "2,seed:17,1,Black.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,2,Maroon.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,3,Red.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,4,Green.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,5,Blue.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,6,Fuchsia.so,,,,,," +
          red +
          ",,\n"
          "3,seed:17,1,Maroon.so,\"Odd, \"\"one\"\"\",true,80,1,0,,70,2\n"
          "3,seed:17,2,Red.so,B2,false,,,3,,70,3\n"
          "3,seed:17,3,Green.so,B3,true,82,2,0,,70,4\n"
          "3,seed:17,4,Blue.so,B4,false,,,0,\"the brain of ant #4 (Blue.so) threw an exception "
          "in YouAreFacingAWall at turn 12: lost, \"\"badly\"\"\",,5\n"
          "3,seed:17,5,Fuchsia.so,B5,true,84,3,0,,70,6\n"
          "3,seed:17,6,Black.so,B6,false,,,0,,70,7\n");

  const std::vector<std::string> json = [&] {
    std::vector<std::string> lines;
    std::istringstream in(
        Written(TOutputFormat::Json, {ended, crashed}, TMazeSource::Loaded("a b.MAZ", {})));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  // Two races give exactly two lines, which shows that an object contains no raw line break and
  // that the output can be read line by line.
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(
      json[0],
      "{\"race\":1,\"maze\":\"a "
      "b.MAZ\",\"turns\":90,\"rotation\":0,\"timeUp\":false,\"crash\":null,\"slots\":["
      "{\"slot\":1,\"brain\":\"Black.so\",\"name\":\"Odd, "
      "\\\"one\\\"\",\"arrived\":true,\"turn\":80,\"order\":1,\"invalid\":0,\"fault\":null,"
      "\"fewest\":70,\"start\":2,\"decisions\":0},"
      "{\"slot\":2,\"brain\":\"Maroon.so\",\"name\":\"B2\",\"arrived\":false,\"turn\":null,"
      "\"order\":null,\"invalid\":3,\"fault\":null,\"fewest\":70,\"start\":3,\"decisions\":0},"
      "{\"slot\":3,\"brain\":\"Red.so\",\"name\":\"B3\",\"arrived\":true,\"turn\":82,"
      "\"order\":2,\"invalid\":0,\"fault\":null,\"fewest\":70,\"start\":4,\"decisions\":0},"
      "{\"slot\":4,\"brain\":\"Green.so\",\"name\":\"B4\",\"arrived\":false,\"turn\":null,"
      "\"order\":null,\"invalid\":0,\"fault\":{\"entry\":\"YouAreFacingAWall\",\"turn\":12,"
      "\"reason\":\"threw an exception: lost, \\\"badly\\\"\",\"text\":\"the brain of ant #4 "
      "(Green.so) threw an exception in YouAreFacingAWall at turn 12: lost, "
      "\\\"badly\\\"\"},\"fewest\":null,\"start\":5,\"decisions\":0},"
      "{\"slot\":5,\"brain\":\"Blue.so\",\"name\":\"B5\",\"arrived\":true,\"turn\":84,"
      "\"order\":3,\"invalid\":0,\"fault\":null,\"fewest\":70,\"start\":6,\"decisions\":0},"
      "{\"slot\":6,\"brain\":\"Fuchsia.so\",\"name\":\"B6\",\"arrived\":false,\"turn\":null,"
      "\"order\":null,\"invalid\":0,\"fault\":null,\"fewest\":70,\"start\":7,\"decisions\":0}]}");
  // In a crashed race arrived is null rather than false: the slot's result is unknown, which is
  // not the same as not having come home.
  EXPECT_TRUE(json[1].starts_with(
      "{\"race\":2,\"maze\":\"a "
      "b.MAZ\",\"turns\":4,\"rotation\":0,\"timeUp\":false,\"crash\":{\"slot\":3,\"entry\":"
      "\"YouAreFacingAWall\","
      "\"turn\":4,\"reason\":\"crashed: Aborted (SIGABRT)\",\"text\":\"" +
      red +
      "\"},\"slots\":[{\"slot\":1,\"brain\":\"Black.so\","
      "\"name\":\"\",\"arrived\":null,\"turn\":null,\"order\":null,\"invalid\":null,"
      "\"fault\":null,\"fewest\":null,\"start\":null,\"decisions\":0},"))
      << json[1];
}

}  // namespace
}  // namespace skitterun
