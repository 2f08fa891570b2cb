#pragma once

// Runs one brain through a maze the way a race does, until the race engine exists: the ant starts
// on its start block facing North, is asked about the block ahead once per turn, and walls stop it.
// Ants never meet, so one brain alone takes the same turns as in a race of six.

#include <gtest/gtest.h>

#include <optional>

#include "maze/grid.h"
#include "race/brain.h"

namespace skitterun::testing {

// The turn in which the ant advanced onto the exit, or nullopt when it had not arrived after
// `maxTurns`. An invalid answer is a test failure.
inline std::optional<int> TurnsToExit(TBrain& brain, const TMaze& maze, int slot, int maxTurns) {
  brain.Reset();
  int x = maze.StartX() + slot - 1;
  int y = maze.StartY();
  int heading = 0;  // North
  for (int turn = 1; turn <= maxTurns; ++turn) {
    const TDelta step = DirDelta[static_cast<std::size_t>(heading)];
    const int aheadX = x + step.dx;
    const int aheadY = y + step.dy;
    const bool wall = maze.Maze(aheadX, aheadY);
    const std::uint8_t answer = wall ? brain.YouAreFacingAWall() : brain.YouAreNotFacingAWall();
    if (answer == AnswerLeft) {
      heading = (heading + 3) % 4;
    } else if (answer == AnswerRight) {
      heading = (heading + 1) % 4;
    } else if (answer == AnswerAdvance) {
      if (wall) continue;
      if (maze.IsExit(aheadX, aheadY)) return turn;
      x = aheadX;
      y = aheadY;
    } else {
      ADD_FAILURE() << "invalid answer " << int{answer} << " in turn " << turn;
    }
  }
  return std::nullopt;
}

}  // namespace skitterun::testing
