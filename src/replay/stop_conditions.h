#pragma once

// What makes the window's race pause after a turn, slot by slot, as the inspector's "Stop when"
// sets it; without a widget, so that the window only asks after each turn.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "maze/consts.h"
#include "maze/grid.h"
#include "maze/master_solver.h"
#include "race/ants.h"

namespace skitterun {

// One slot's conditions. The values stay when their condition is off, for the next time it is on.
struct TStopWhen {
  bool atTurn = false;
  std::int32_t turn = 1;  // at the end of this turn
  bool onBlock = false;   // when the ant comes to stand on block (x, y)
  std::int32_t x = 1;
  std::int32_t y = 1;
  // (x, y) in its brain's own coordinates: its start block (0, 0), x towards East, y towards North.
  bool ownCoordinates = false;
  bool intoWall = false;  // its next advance into a wall
  bool invalid = false;   // its next invalid answer
  bool away = false;      // each time its fewest advances to the exit grow

  bool Any() const { return atTurn || onBlock || intoWall || invalid || away; }
  friend bool operator==(const TStopWhen&, const TStopWhen&) = default;
};

// The board block that `stop`'s block means for `slot` racing on `maze`; none when it lies outside
// the grid.
std::optional<std::pair<std::int32_t, std::int32_t>> StopBlock(const TStopWhen& stop, int slot,
                                                               const TMaze& maze);

// What one slot did in a turn, as the window saw it.
struct TSlotTurn {
  TAnt before;  // at the turn's start
  TAnt after;   // at its end
  bool asked = false;
  bool facingWall = false;
  std::uint8_t answer = 0;
};

// The six slots' conditions; any one of them stops the race. A condition on the next time
// something happens ("next advance into a wall", "next invalid answer") and one at a turn are off
// once they have stopped the race, so that Run goes on; the others stay on.
class TStopConditions {
 public:
  const TStopWhen& Of(int slot) const;
  void Set(int slot, const TStopWhen& stop);
  // Some slot has a condition on.
  bool Any() const;

  // After turn `turn` of a race on `maze`: why it must stop ("ant #3 advanced into a wall"), the
  // reasons of several slots joined; nothing when it goes on.
  std::optional<std::string> After(const TMaze& maze, std::int32_t turn,
                                   const std::array<TSlotTurn, SlotCount>& turns);

 private:
  // The fewest advances from the ant's block, the exit's 0 once home; none when it is cut off.
  std::optional<std::int32_t> Fewest(const TAnt& ant) const;

  std::array<TStopWhen, SlotCount> stops_{};
  TWallGrid grid_;  // the maze `distances_` were found for
  bool known_ = false;
  TExitDistances distances_;
};

}  // namespace skitterun
