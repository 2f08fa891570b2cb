#include "race/race.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "draw/ant_drawer.h"
#include "maze/maze_generator.h"
#include "support/board.h"
#include "support/grids.h"
#include "support/race_doubles.h"

namespace skitterun {
namespace {

using namespace test;
using Log = std::vector<std::string>;

TBrains PointersTo(std::array<TScriptedBrain, 6>& brains) {
  TBrains pointers;
  for (int i = 0; i < 6; ++i) pointers[i] = &brains[i];
  return pointers;
}

// How the recording painter logs the n-th ant drawn into the lounge.
std::string Arrival(int order) {
  return "D " + std::to_string(ArrivalLeft(order)) + "," + std::to_string(ArrivalTop) + " 0";
}

// An open field: every interior block open, border walled but for the exit.
TWallGrid OpenField() {
  return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
}

class RaceTest : public ::testing::Test {
 protected:
  RaceTest() {
    maze.Replace(OpenField());
    for (int i = 0; i < 6; ++i) brains[i].name = "Brain " + std::to_string(i + 1);
  }

  void PlaceAll() {
    race.StartOver(false);
    for (int i = 0; i < 6; ++i) race.RandomizeTimerTimer();
    painter.log.clear();
    window.log.clear();
  }

  // Only `slot` still races, from (x, y) with `heading`.
  void Solo(int slot, int x, int y, TDirection heading) {
    PlaceAll();
    for (int i = 0; i < 6; ++i) race.Racers[i].Finished = i != slot - 1;
    TAnt& ant = race.Racers[slot - 1];
    ant.X = x;
    ant.Y = y;
    ant.Direction = heading;
    painter.log.clear();
    for (auto& b : brains) b.asked.clear();
  }

  TMaze maze;
  std::array<TScriptedBrain, 6> brains;
  TRecordingWindow window;
  TRecordingAntPainter painter;
  TRace race{maze, painter, PointersTo(brains), window};
};

TEST_F(RaceTest, PlacementPutsOneSlotPerTickAndEnablesTheRaceWithTheSixth) {
  race.StartOver(false);
  EXPECT_EQ(window.log, (Log{"-Restart", "+Placement"}));
  EXPECT_EQ(window.callCount, "0");
  EXPECT_TRUE(painter.log.empty());  // no ant until the first tick
  for (int tick = 1; tick <= 6; ++tick) {
    window.log.clear();
    race.RandomizeTimerTimer();
    EXPECT_EQ(window.names[tick], "Brain " + std::to_string(tick));
    EXPECT_EQ(painter.log.back(), "D " + std::to_string(10 * tick) + ",380 0");
    EXPECT_EQ(race.PlacementIndex, tick);
    if (tick < 6) {
      EXPECT_TRUE(window.log.empty());
    }
  }
  EXPECT_EQ(window.log, (Log{"-Placement", "+Run", "+Step", "+Generate", "+Load", "+Save"}));
  for (int i = 0; i < 6; ++i) {
    const TAnt& ant = race.Racers[i];
    EXPECT_EQ(std::tuple(ant.X, ant.Y, ant.Direction, ant.Finished),
              std::tuple(2 + i, 39, TDirection::North, false));
    EXPECT_EQ(ant.Color, RacerColors[i]);
  }
  race.RandomizeTimerTimer();  // a stray tick past the sixth places nothing
  EXPECT_EQ(race.PlacementIndex, 7);
  EXPECT_EQ(brains[0].asked, std::vector<char>{'R'});
}

TEST_F(RaceTest, OneDecisionScenarios) {
  struct TCase {
    const char* name;
    int slot;
    int x, y;
    TDirection heading;
    std::uint8_t answer;
    char question;
    std::tuple<int, int, TDirection, bool> after;  // x, y, heading, finished
    Log drawn;
    Log messages;
  };
  const TDirection N = TDirection::North, E = TDirection::East, W = TDirection::West;
  const TCase cases[] = {
      {"left", 1, 10, 10, N, 'L', 'O', {10, 10, W, false}, {"E 90,90", "D 90,90 3"}, {}},
      {"right", 1, 10, 10, N, 'R', 'O', {10, 10, E, false}, {"E 90,90", "D 90,90 1"}, {}},
      {"advance", 1, 10, 10, N, 'A', 'O', {10, 9, N, false}, {"E 90,90", "D 90,80 0"}, {}},
      {"advance at a wall", 1, 2, 2, N, 'A', 'W', {2, 2, N, false}, {}, {}},
      {"turn at a wall", 1, 2, 2, W, 'R', 'W', {2, 2, N, false}, {"E 10,10", "D 10,10 0"}, {}},
      {"lower-case l",
       1,
       10,
       10,
       N,
       'l',
       'O',
       {10, 10, N, false},
       {},
       {"Ant #1 reports an Error."}},
      {"? from slot 2",
       2,
       10,
       10,
       N,
       '?',
       'O',
       {10, 10, N, false},
       {},
       {"Ant #2 reports an Error."}},
      {"? from slot 4", 4, 10, 10, N, '?', 'O', {10, 10, N, false}, {}, {"Ant #4 reports Error ?"}},
      {"invalid at a wall",
       6,
       2,
       2,
       N,
       'x',
       'W',
       {2, 2, N, false},
       {},
       {"Ant #6 reports an Error."}},
      {"home from (39, 2)", 3, 39, 2, N, 'A', 'O', {39, 2, N, true}, {"E 380,10", Arrival(1)}, {}},
  };
  for (const TCase& c : cases) {
    Solo(c.slot, c.x, c.y, c.heading);
    window.messages.clear();
    TScriptedBrain& brain = brains[c.slot - 1];
    brain.asked.clear();
    brain.answers = {c.answer};
    race.DoTurn();
    const TAnt& ant = race.Racers[c.slot - 1];
    EXPECT_EQ(brain.asked, std::vector<char>{c.question}) << c.name;
    EXPECT_EQ(std::tuple(ant.X, ant.Y, ant.Direction, ant.Finished), c.after) << c.name;
    EXPECT_EQ(painter.log, c.drawn) << c.name;
    EXPECT_EQ(window.messages, c.messages) << c.name;
    for (int other = 1; other <= 6; ++other) {
      if (other != c.slot) {
        EXPECT_TRUE(brains[other - 1].asked.empty()) << c.name << " asked " << other;
      }
      brains[other - 1].asked.clear();
    }
  }
}

TEST_F(RaceTest, FourTurnsEitherWayComeBackToTheHeading) {
  for (std::uint8_t turn : {'L', 'R'}) {
    Solo(1, 20, 20, TDirection::East);
    std::vector<TDirection> seen;
    for (int i = 0; i < 4; ++i) {
      brains[0].answers = {turn};
      race.DoTurn();
      seen.push_back(race.Racers[0].Direction);
    }
    using enum TDirection;
    const std::vector<TDirection> expected =
        turn == 'L' ? std::vector{North, West, South, East} : std::vector{South, West, North, East};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(painter.log.size(), 8u);
  }
}

TEST_F(RaceTest, AdvanceIntoAWallChangesNothing) {
  Solo(1, 5, 2, TDirection::North);
  race.Racers[0].Advance(race);
  EXPECT_EQ(std::pair(race.Racers[0].X, race.Racers[0].Y), std::pair(5, 2));
  EXPECT_TRUE(painter.log.empty());
}

TEST_F(RaceTest, ArrivalsGoToTheLoungeInOrderAndTheSixthEndsTheRaceInsideTheTurn) {
  PlaceAll();
  // Every ant stands below the exit facing it; slots 5 and 6 come home in the first turn, 3 and 4
  // in the second, 1 and 2 in the third (an invalid answer costs a turn without moving).
  for (int i = 0; i < 6; ++i) {
    race.Racers[i].X = 39;
    race.Racers[i].Y = 2;
  }
  const std::vector<std::deque<std::uint8_t>> scripts = {
      {'!', '!', 'A'}, {'!', '!', 'A'}, {'!', 'A'}, {'!', 'A'}, {'A'}, {'A'}};
  for (int i = 0; i < 6; ++i) brains[i].answers = scripts[i];
  race.DoTurn();
  EXPECT_EQ(race.WinnerCount, 2);
  race.DoTurn();
  EXPECT_EQ(race.WinnerCount, 4);
  window.log.clear();
  race.DoTurn();
  EXPECT_EQ(race.WinnerCount, 6);
  EXPECT_EQ(window.callCount, "3");
  EXPECT_EQ(window.log,
            (Log{"-Turn", "-Run", "-Step", "+Restart", "-Stop", "+Generate", "+Load", "+Save"}));
  Log lounge;
  for (const std::string& entry : painter.log) {
    if (entry.ends_with("," + std::to_string(ArrivalTop) + " 0")) lounge.push_back(entry);
  }
  EXPECT_EQ(lounge, (Log{Arrival(1), Arrival(2), Arrival(3), Arrival(4), Arrival(5), Arrival(6)}));
  for (const TAnt& ant : race.Racers) EXPECT_TRUE(ant.Finished);
}

TEST_F(RaceTest, TheCounterCountsEveryTurnThatPassesTheGuard) {
  PlaceAll();
  for (auto& b : brains) b.fallback = '!';  // everyone errs
  for (int i = 0; i < 3; ++i) race.DoTurn();
  EXPECT_EQ(window.callCount, "3");
  EXPECT_EQ(window.messages.size(), 18u);
}

TEST_F(RaceTest, TicksWhileAMessageBoxIsOpenDoNothing) {
  PlaceAll();
  brains[1].answers = {'?'};
  int reentries = 0;
  window.onMessage = [&] {
    race.DoTurn();               // the turn timer fires while the box is open
    race.RandomizeTimerTimer();  // and a placement tick
    ++reentries;
  };
  race.DoTurn();
  EXPECT_EQ(reentries, 1);
  EXPECT_EQ(window.callCount, "1");
  for (const auto& b : brains) EXPECT_EQ(b.asked.size(), 2u);  // Reset and one question each
  EXPECT_TRUE(race.TurnIdle);
}

TEST_F(RaceTest, ATurnDuringAPlacementActsOnThePreviousRacesAnts) {
  PlaceAll();
  race.Racers[4].Finished = true;  // slot 5 had arrived
  race.Racers[5].X = 20;           // slot 6 had wandered off
  race.Racers[5].Y = 20;
  race.Racers[5].Direction = TDirection::East;
  race.StartOver(true);
  EXPECT_EQ(painter.log.size(), 6u);  // each ant's last block blanked
  race.RandomizeTimerTimer();
  race.RandomizeTimerTimer();
  for (auto& b : brains) b.asked.clear();
  brains[5].answers = {'A'};
  race.DoTurn();
  for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(brains[i].asked, std::vector<char>{'O'}) << i;
  EXPECT_TRUE(brains[4].asked.empty());  // arrived in the previous race: skipped
  EXPECT_EQ(std::pair(race.Racers[5].X, race.Racers[5].Y), std::pair(21, 20));
  EXPECT_EQ(race.Racers[2].Direction, TDirection::West);  // fallback 'L' from the old heading
}

TEST_F(RaceTest, AThrowingBrainEndsTheTurnAndReleasesTheGuard) {
  PlaceAll();
  brains[2].onCall = [] { throw std::runtime_error("brain fault"); };
  EXPECT_THROW(race.DoTurn(), std::runtime_error);
  EXPECT_TRUE(race.TurnIdle);
  EXPECT_EQ(brains[3].asked, std::vector<char>{'R'});  // the slots after it did not act
  brains[2].onCall = nullptr;
  race.DoTurn();
  EXPECT_EQ(window.callCount, "2");
  EXPECT_EQ(brains[3].asked.size(), 2u);

  // In a placement tick: nothing of that slot changes and the placement can go on.
  race.StartOver(false);
  race.RandomizeTimerTimer();
  window.names[2] = "old";
  brains[1].onCall = [] { throw std::runtime_error("reset fault"); };
  EXPECT_THROW(race.RandomizeTimerTimer(), std::runtime_error);
  EXPECT_TRUE(race.PlacementIdle);
  EXPECT_EQ(race.PlacementIndex, 1);
  EXPECT_EQ(window.names[2], "old");
  brains[1].onCall = nullptr;
  race.RandomizeTimerTimer();
  EXPECT_EQ(race.PlacementIndex, 2);
}

// A brain's fault (TBrainError) retires its slot, as in the runner: the turn ends at its step,
// the slot is asked no more, and its ant stays where it was, shown again when another ant walks
// off its block. A fault in Reset places no ant. The race is over when every ant still racing is
// home: here, when all six have failed.
TEST_F(RaceTest, ABrainsFaultRetiresItsSlotForTheRestOfTheRace) {
  class TFaults final : public TRaceObserver {
   public:
    Log faults;
    void OnDecision(int, bool, std::uint8_t, const TAnt&) override {}
    void OnArrival(int) override {}
    void OnFault(int slot, TBrainEntry entry, const std::string& reason) override {
      faults.push_back(std::to_string(slot) + " " + std::string(EntryName(entry)) + " " + reason);
    }
  } observer;
  race.SetObserver(&observer);
  const auto fail = [] { throw TBrainError("boom", "Aborted (SIGABRT)", "crashed"); };
  PlaceAll();
  for (auto& b : brains) b.asked.clear();
  // Slot 1 heads east onto slot 2's block and off it; slot 2 turns on the spot, then fails just
  // after slot 1 has left, erasing its block: it is drawn again where it stopped.
  brains[0].answers = {'R', 'A', 'A', 'L', 'L', 'A', 'A'};
  brains[1].answers = {'L', 'R'};
  int calls = 0;
  brains[1].onCall = [&] {
    if (++calls == 3) fail();
  };
  race.DoTurn();
  race.DoTurn();
  painter.log.clear();
  EXPECT_THROW(race.DoTurn(), TBrainError);
  EXPECT_TRUE(race.TurnIdle);
  EXPECT_EQ(painter.log, (Log{"E 20,380", "D 30,380 1", "D 20,380 0"}));
  EXPECT_EQ(race.Retired, (std::array<bool, SlotCount>{false, true, false, false, false, false}));
  EXPECT_EQ(brains[2].asked.size(), 2u);  // the turn ended at slot 2
  EXPECT_EQ(observer.faults, (Log{"2 YouAreNotFacingAWall crashed: Aborted (SIGABRT)"}));
  // Slot 1 turns back, steps onto slot 2's block and off it again.
  for (int turn = 4; turn <= 6; ++turn) race.DoTurn();
  painter.log.clear();
  race.DoTurn();
  painter.log.resize(3);  // the others turn on their blocks
  EXPECT_EQ(painter.log, (Log{"E 20,380", "D 10,380 3", "D 20,380 0"}));
  EXPECT_EQ(brains[1].asked.size(), 3u);  // never again after the call that failed
  EXPECT_EQ(brains[2].asked.size(), 6u);
  EXPECT_EQ(std::pair(race.Racers[1].X, race.Racers[1].Y), std::pair(3, 39));
  EXPECT_EQ(race.Done(), 1);

  // A fault in Reset: the placement goes on without that ant, and it is never asked.
  race.StartOver(true);
  EXPECT_EQ(race.Retired, (std::array<bool, SlotCount>{}));
  brains[1].onCall = nullptr;
  for (int i = 0; i < 3; ++i) race.RandomizeTimerTimer();
  brains[3].onCall = fail;
  painter.log.clear();
  window.log.clear();
  EXPECT_THROW(race.RandomizeTimerTimer(), TBrainError);
  EXPECT_TRUE(race.PlacementIdle);
  EXPECT_EQ(race.PlacementIndex, 4);
  EXPECT_TRUE(painter.log.empty());
  EXPECT_FALSE(race.Racers[3].Placed());
  EXPECT_EQ(observer.faults.back(), "4 Reset crashed: Aborted (SIGABRT)");
  race.RandomizeTimerTimer();
  race.RandomizeTimerTimer();
  EXPECT_EQ(window.log.front(), "-Placement");
  brains[3].asked.clear();
  race.DoTurn();
  EXPECT_TRUE(brains[3].asked.empty());

  // Every other slot fails in turn, one a turn: the race is over at the last of them.
  for (int slot : {1, 2, 3, 5, 6}) brains[static_cast<std::size_t>(slot - 1)].onCall = fail;
  window.log.clear();
  for (int turn = 1; turn <= 4; ++turn) EXPECT_THROW(race.DoTurn(), TBrainError);
  EXPECT_TRUE(window.log.empty());
  EXPECT_THROW(race.DoTurn(), TBrainError);
  EXPECT_EQ(window.log,
            (Log{"-Turn", "-Run", "-Step", "+Restart", "-Stop", "+Generate", "+Load", "+Save"}));
  EXPECT_EQ(race.Done(), SlotCount);
  EXPECT_EQ(race.WinnerCount, 0);
}

// What the headless runner builds its trace and results on: a turn's start, every decision with
// the ant as the answer left it, and arrivals as they happen.
TEST_F(RaceTest, TheObserverHearsEachTurnItsDecisionsAndArrivalsInOrder) {
  class TListener final : public TRaceObserver {
   public:
    Log events;
    void OnTurn() override { events.push_back("turn"); }
    void OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) override {
      const int heading = static_cast<int>(ant.Direction);
      events.push_back(std::to_string(slot) + (facingWall ? " wall " : " open ") +
                       static_cast<char>(answer) + " " + std::to_string(ant.X) + "," +
                       std::to_string(ant.Y) + " " + std::to_string(heading));
    }
    void OnArrival(int slot) override { events.push_back("home " + std::to_string(slot)); }
  } listener;
  PlaceAll();
  race.SetObserver(&listener);
  race.Racers[5].X = 39;
  race.Racers[5].Y = 2;
  race.Racers[0].Direction = TDirection::West;  // facing the outer wall
  brains[0].answers = {'R', 'R'};
  brains[1].answers = {'!'};
  brains[2].answers = {'A'};
  brains[5].answers = {'A'};
  window.onMessage = [&] { race.DoTurn(); };  // a tick while the box is open starts no turn
  race.DoTurn();
  race.DoTurn();
  EXPECT_EQ(listener.events,
            (Log{"turn", "1 wall R 2,39 0", "2 open ! 3,39 0", "3 open A 4,38 0", "4 open L 5,39 3",
                 "5 open L 6,39 3", "home 6", "6 open A 39,2 0", "turn", "1 open R 2,39 1",
                 "2 open L 3,39 3", "3 open L 4,38 3", "4 open L 5,39 2", "5 open L 6,39 2"}));
}

// Real sprites: ants sharing a block vanish together when one of them is erased, and reappear
// only when they next turn or move.
TEST(RaceDrawing, AntsOnOneBlockHideEachOtherUntilTheyRedraw) {
  test::TBoard board;
  board.maze.Replace(OpenField());
  std::array<TScriptedBrain, 6> brains;
  TNullRaceWindow window;
  TRace race(board.maze, board.ants, PointersTo(brains), window);
  race.StartOver(false);
  for (int i = 0; i < 6; ++i) race.RandomizeTimerTimer();
  for (int i = 0; i < 6; ++i) {
    race.Racers[i].X = 20;
    race.Racers[i].Y = 20;
    race.Racers[i].Finished = i >= 2;
  }
  const auto count = [&](TColor color) {
    int n = 0;
    for (int y = 190; y < 200; ++y)
      for (int x = 190; x < 200; ++x) n += test::Pixel(board.image(), x, y) == test::ToRgb(color);
    return n;
  };
  race.Racers[1].Draw(board.ants);
  ASSERT_GT(count(RacerColors[1]), 20);
  brains[0].answers = {'R'};
  brains[1].answers = {'!'};  // invalid: not redrawn
  race.DoTurn();
  EXPECT_GT(count(RacerColors[0]), 20);
  EXPECT_EQ(count(RacerColors[1]), 0);
}

TEST(RunRace, RacesHeadlessToTheSixthArrivalOrTheTurnLimit) {
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, 19, 17);
  std::array<TScriptedBrain, 6> stuck;  // always 'L': never leaves the start line
  TNullRaceWindow window;
  TRace race(maze, NullAntPainter(), PointersTo(stuck), window);
  EXPECT_EQ(RunRace(race, 50), 50);
  EXPECT_EQ(race.CallCount(), "50");
  EXPECT_EQ(race.WinnerCount, 0);
  EXPECT_THROW(TRace(maze, NullAntPainter(), TBrains{}, window), TRangeError);
}

}  // namespace
}  // namespace skitterun
