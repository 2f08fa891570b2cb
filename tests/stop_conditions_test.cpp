#include "replay/stop_conditions.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/grids.h"

namespace skitterun {
namespace {

using namespace test;

TMaze OpenMaze() {
  TMaze maze;
  maze.Replace(GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"}));
  return maze;
}

TAnt AntAt(std::int32_t x, std::int32_t y, TDirection heading = TDirection::North) {
  TAnt ant;
  ant.X = x;
  ant.Y = y;
  ant.Direction = heading;
  return ant;
}

// Slot `slot` went from `before` to `after` answering `answer`; the others were not asked.
std::array<TSlotTurn, SlotCount> OneSlot(int slot, TAnt before, TAnt after, bool facingWall,
                                         std::uint8_t answer) {
  std::array<TSlotTurn, SlotCount> turns{};
  TSlotTurn& t = turns.at(static_cast<std::size_t>(slot - 1));
  t = {before, after, true, facingWall, answer};
  return turns;
}

// Each condition on its own: what stops the race, and what the same slot doing nearly the same
// does not.
TEST(StopConditions, EachConditionStopsOnlyWhenItsThingHappens) {
  const TMaze maze = OpenMaze();
  const auto at = [](std::int32_t turn) {
    TStopWhen s;
    s.atTurn = true;
    s.turn = turn;
    return s;
  };
  const auto block = [](std::int32_t x, std::int32_t y, bool own) {
    TStopWhen s;
    s.onBlock = true;
    s.x = x;
    s.y = y;
    s.ownCoordinates = own;
    return s;
  };
  TStopWhen wall;
  wall.intoWall = true;
  TStopWhen invalid;
  invalid.invalid = true;
  TStopWhen away;
  away.away = true;
  TAnt home = AntAt(39, 2);
  home.Finished = true;

  struct TCase {
    const char* name;
    int slot;
    TStopWhen stop;
    std::int32_t turn;
    std::array<TSlotTurn, SlotCount> turns;
    std::optional<std::string> why;
  };
  const TCase cases[] = {
      {"at its turn", 2, at(7), 7, {}, "ant #2 reached turn 7"},
      {"at another turn", 2, at(7), 6, {}, std::nullopt},
      {"comes onto the block", 1, block(2, 37, false), 3,
       OneSlot(1, AntAt(2, 38), AntAt(2, 37), false, 'A'), "ant #1 came onto block (2, 37)"},
      {"turns on the block, having come before", 1, block(2, 37, false), 4,
       OneSlot(1, AntAt(2, 37), AntAt(2, 37, TDirection::East), false, 'R'), std::nullopt},
      {"another ant on the block", 1, block(2, 37, false), 3,
       OneSlot(2, AntAt(2, 38), AntAt(2, 37), false, 'A'), std::nullopt},
      // Slot 3 starts on (4, 39): its (1, 2) is a block East and two North.
      {"its brain's own block", 3, block(1, 2, true), 5,
       OneSlot(3, AntAt(5, 38), AntAt(5, 37), false, 'A'),
       "ant #3 came onto block (1, 2) of its brain's own coordinates"},
      {"the board's block of that name", 3, block(1, 2, true), 5,
       OneSlot(3, AntAt(1, 3), AntAt(1, 2), false, 'A'), std::nullopt},
      {"a block off the grid", 3, block(-9, 2, true), 5,
       OneSlot(3, AntAt(5, 38), AntAt(5, 37), false, 'A'), std::nullopt},
      {"advances into a wall", 4, wall, 2, OneSlot(4, AntAt(5, 39), AntAt(5, 39), true, 'A'),
       "ant #4 advanced into a wall at (5, 39)"},
      {"turns at a wall", 4, wall, 2, OneSlot(4, AntAt(5, 39), AntAt(5, 39), true, 'L'),
       std::nullopt},
      {"advances in the open", 4, wall, 2, OneSlot(4, AntAt(5, 39), AntAt(5, 38), false, 'A'),
       std::nullopt},
      {"an invalid answer", 5, invalid, 9, OneSlot(5, AntAt(6, 39), AntAt(6, 39), false, 'l'),
       "ant #5 gave the invalid answer \"l\""},
      {"an invalid byte", 5, invalid, 9, OneSlot(5, AntAt(6, 39), AntAt(6, 39), true, 0),
       "ant #5 gave the invalid answer #0"},
      {"a valid answer", 5, invalid, 9, OneSlot(5, AntAt(6, 39), AntAt(6, 39), false, 'R'),
       std::nullopt},
      {"walks away from the exit", 6, away, 2, OneSlot(6, AntAt(7, 39), AntAt(6, 39), false, 'A'),
       "ant #6 walked away from the exit: its fewest advances went from 70 to 71"},
      {"walks towards it", 6, away, 2, OneSlot(6, AntAt(7, 39), AntAt(7, 38), false, 'A'),
       std::nullopt},
      {"comes home", 6, away, 2, OneSlot(6, AntAt(39, 2), home, false, 'A'), std::nullopt},
  };
  for (const TCase& c : cases) {
    TStopConditions stops;
    stops.Set(c.slot, c.stop);
    EXPECT_EQ(stops.After(maze, c.turn, c.turns), c.why) << c.name;
  }
}

// A condition on the next time something happens stops the race once, so that Run goes on; one
// on a block or on walking away stops it every time.
TEST(StopConditions, TheNextOfSomethingStopsOnceTheOthersEachTime) {
  const TMaze maze = OpenMaze();
  TStopConditions stops;
  TStopWhen once;
  once.intoWall = true;
  once.invalid = true;
  once.atTurn = true;
  once.turn = 3;
  stops.Set(1, once);
  TStopWhen each;
  each.away = true;
  stops.Set(6, each);
  ASSERT_TRUE(stops.Any());

  std::array<TSlotTurn, SlotCount> turn = OneSlot(1, AntAt(2, 39), AntAt(2, 39), true, 'A');
  turn[5] = {AntAt(7, 39), AntAt(6, 39), true, false, 'A'};
  EXPECT_EQ(stops.After(maze, 3, turn),
            "ant #1 reached turn 3; ant #1 advanced into a wall at (2, 39); ant #6 walked away "
            "from the exit: its fewest advances went from 70 to 71");
  TStopWhen left;
  left.invalid = true;  // not met: 'A' is no invalid answer
  left.turn = 3;        // the values stay for the next time
  EXPECT_EQ(stops.Of(1), left) << "the turn and the advance into a wall were met once";
  EXPECT_EQ(stops.After(maze, 4, turn),
            "ant #6 walked away from the exit: its fewest advances went from 70 to 71");
  EXPECT_TRUE(stops.Of(6).away);

  stops.Set(1, {});
  stops.Set(6, {});
  EXPECT_FALSE(stops.Any());
  EXPECT_EQ(stops.After(maze, 5, turn), std::nullopt);
  EXPECT_THROW(stops.Set(7, each), TRangeError);
  EXPECT_THROW(stops.Of(0), TRangeError);
}

// The distances belong to the maze the race is on: a maze loaded afterwards is searched afresh.
TEST(StopConditions, WalkingAwayIsJudgedOnTheMazeOfTheTurn) {
  TMaze maze = OpenMaze();
  TStopConditions stops;
  TStopWhen away;
  away.away = true;
  stops.Set(1, away);
  const auto north = OneSlot(1, AntAt(2, 39), AntAt(2, 38), false, 'A');
  EXPECT_EQ(stops.After(maze, 1, north), std::nullopt);
  // Two walls make (2, 38) a dead end: going North from (2, 39) is now a step away.
  TWallGrid grid = maze.Grid();
  grid.Set(2, 37, true);
  grid.Set(3, 38, true);
  maze.Replace(grid);
  EXPECT_EQ(stops.After(maze, 1, north),
            "ant #1 walked away from the exit: its fewest advances went from 75 to 76");
}

}  // namespace
}  // namespace skitterun
