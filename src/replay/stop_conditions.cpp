/*
 * Decides after a turn whether the race must pause, and words the reasons. After walks the slots
 * in order, adds a reason for each condition that is met and switches off those that fire once.
 * StopBlock turns a block in a brain's own coordinates into a board block. The exit distances are
 * kept until the maze changes, and Fewest reads whatever was found last, so After must refresh
 * them before it asks.
 */
#include "stop_conditions.h"

#include "base/checked.h"
#include "base/errors.h"
#include "race/brain.h"

namespace skitterun {

namespace {

std::string AntName(int slot) {
  return "ant #" + std::to_string(slot);
}

std::string AnswerWritten(std::uint8_t answer) {
  // Quotes a visible character and numbers the rest, the space included: 65 gives "A", 32 gives
  // #32.
  if (answer > 32 && answer < 127) return std::string("\"") + static_cast<char>(answer) + "\"";
  return "#" + std::to_string(answer);
}

std::string BlockWritten(const TStopWhen& stop) {
  std::string text = "(" + std::to_string(stop.x) + ", " + std::to_string(stop.y) + ")";
  if (stop.ownCoordinates) text += " of its brain's own coordinates";
  return text;
}

std::size_t SlotIndex(int slot) {
  if (slot < 1 || slot > SlotCount)
    throw TRangeError("Range check error: slot " + std::to_string(slot));
  return static_cast<std::size_t>(slot - 1);
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> StopBlock(const TStopWhen& stop, int slot,
                                                               const TMaze& maze) {
  std::int32_t x = stop.x;
  std::int32_t y = stop.y;
  if (stop.ownCoordinates) {
    // Each slot starts one block further East on the same row, and board y grows southwards, so
    // North subtracts: with a maze start of (10, 20), slot 3 and own block (2, 5) give board block
    // (14, 15).
    x = CheckedAdd(CheckedAdd(maze.StartX(), slot - 1), stop.x);
    y = CheckedSub(maze.StartY(), stop.y);
  }
  if (!TWallGrid::Contains(x, y)) return std::nullopt;
  return std::pair{x, y};
}

const TStopWhen& TStopConditions::Of(int slot) const {
  return stops_[SlotIndex(slot)];
}

void TStopConditions::Set(int slot, const TStopWhen& stop) {
  stops_[SlotIndex(slot)] = stop;
}

bool TStopConditions::Any() const {
  for (const TStopWhen& stop : stops_) {
    if (stop.Any()) return true;
  }
  return false;
}

std::optional<std::int32_t> TStopConditions::Fewest(const TAnt& ant) const {
  if (ant.Finished) return 0;
  return distances_.From(ant.X, ant.Y);
}

std::optional<std::string> TStopConditions::After(const TMaze& maze, std::int32_t turn,
                                                  const std::array<TSlotTurn, SlotCount>& turns) {
  if (!Any()) return std::nullopt;
  std::string why;
  const auto add = [&why](const std::string& reason) {
    if (!why.empty()) why += "; ";
    why += reason;
  };
  for (int slot = 1; slot <= SlotCount; ++slot) {
    TStopWhen& stop = stops_[SlotIndex(slot)];
    const TSlotTurn& seen = turns[SlotIndex(slot)];
    // Tested before the check that the slot was asked, so it also fires for a slot that had no
    // call this turn. A turn already past no longer matches.
    if (stop.atTurn && turn == stop.turn) {
      add(AntName(slot) + " reached turn " + std::to_string(turn));
      stop.atTurn = false;
    }
    if (!seen.asked || !seen.after.Placed()) continue;
    const TAnt& ant = seen.after;
    if (stop.onBlock && !ant.Finished) {
      const auto block = StopBlock(stop, slot, maze);
      // This condition stays on, so without the move an ant resting on the block would stop the
      // race again after every turn.
      const bool moved = seen.before.X != ant.X || seen.before.Y != ant.Y;
      if (block && moved && block->first == ant.X && block->second == ant.Y)
        add(AntName(slot) + " came onto block " + BlockWritten(stop));
    }
    if (stop.intoWall && seen.facingWall && seen.answer == AnswerAdvance) {
      add(AntName(slot) + " advanced into a wall at (" + std::to_string(ant.X) + ", " +
          std::to_string(ant.Y) + ")");
      stop.intoWall = false;
    }
    if (stop.invalid && seen.answer != AnswerAdvance && seen.answer != AnswerLeft &&
        seen.answer != AnswerRight) {
      add(AntName(slot) + " gave the invalid answer " + AnswerWritten(seen.answer));
      stop.invalid = false;
    }
    if (stop.away && seen.before.Placed()) {
      // Comparing the grids notices a new maze without being told, and the distances are found
      // again only then.
      if (!known_ || !(grid_ == maze.Grid())) {
        distances_ = TExitDistances(maze);
        grid_ = maze.Grid();
        known_ = true;
      }
      const std::optional<std::int32_t> was = Fewest(seen.before);
      const std::optional<std::int32_t> now = Fewest(ant);
      // An ant already cut off gives no reason. From 7, a count of 8 or none stops the race, while
      // 7 or 6 does not.
      if (was && (!now || *now > *was)) {
        add(AntName(slot) + " walked away from the exit: its fewest advances went from " +
            std::to_string(*was) + " to " + (now ? std::to_string(*now) : "none"));
      }
    }
  }
  if (why.empty()) return std::nullopt;
  return why;
}

}  // namespace skitterun
