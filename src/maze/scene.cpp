/*
 * Keeps a record of what is drawn over the maze. A trail is three sets of bits sharing one block
 * index, and the ledger holds a list of sprite marks that it updates before passing each call to
 * the next painter.
 */
#include "scene.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "grid.h"

namespace skitterun {

std::size_t TTrail::Index(int x, int y) {
  CheckBlock(x, y);
  // Blocks count from 1 and run row by row: (1, 1) is bit 0, (40, 1) is bit 39 and (1, 2) is bit
  // 40.
  return static_cast<std::size_t>(y - 1) * MazeSize + static_cast<std::size_t>(x - 1);
}

void TTrail::AddBlock(int x, int y) {
  blocks_.set(Index(x, y));
}

void TTrail::AddStep(int x0, int y0, int x1, int y1) {
  if (std::abs(x1 - x0) + std::abs(y1 - y0) != 1) {
    throw TRangeError("Range check error: blocks (" + std::to_string(x0) + ", " +
                      std::to_string(y0) + ") and (" + std::to_string(x1) + ", " +
                      std::to_string(y1) + ") are not neighbours");
  }
  AddBlock(x0, y0);
  AddBlock(x1, y1);
  // A step is stored at its western or northern block, so both directions set the same bit: (5, 3)
  // to (4, 3) marks east at (4, 3).
  if (y0 == y1) {
    east_.set(Index(std::min(x0, x1), y0));
  } else {
    south_.set(Index(x0, std::min(y0, y1)));
  }
}

void TSpriteLedger::DrawAnt(int px, int py, TColor color, TDirection heading) {
  marks_.push_back({px, py, color, heading});
  next_->DrawAnt(px, py, color, heading);
}

void TSpriteLedger::EraseCell(int px, int py) {
  // All marks are checked before any is removed, so a throw leaves the list as it was.
  for (const TSpriteMark& mark : marks_) {
    const bool same = mark.px == px && mark.py == py;
    const bool overlaps =
        std::abs(mark.px - px) < BlockPixels && std::abs(mark.py - py) < BlockPixels;
    if (overlaps && !same) {
      throw TRangeError("Range check error: a blank at (" + std::to_string(px) + ", " +
                        std::to_string(py) + ") cuts the sprite at (" + std::to_string(mark.px) +
                        ", " + std::to_string(mark.py) + ")");
    }
  }
  std::erase_if(marks_, [&](const TSpriteMark& m) { return m.px == px && m.py == py; });
  next_->EraseCell(px, py);
}

}  // namespace skitterun
