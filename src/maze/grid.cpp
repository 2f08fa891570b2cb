/*
 * Supplies the maze's whole-grid changes, its range errors and the row check of the border rule.
 * Single-block edits stay inline in the header and come here only to raise an error.
 */
#include "grid.h"

#include <optional>
#include <string>

#include "base/errors.h"

namespace skitterun {

TMazePainter& NullPainter() {
  // One shared instance: TMaze::SetPainter compares addresses with it to decide whether to paint,
  // so another TNullPainter would still be called for every block.
  static TNullPainter painter;
  return painter;
}

TAntPainter& NullAntPainter() {
  static TNullAntPainter painter;
  return painter;
}

void RaiseBadHeading(TDirection heading) {
  throw TRangeError("Range check error: heading " + std::to_string(static_cast<int>(heading)) +
                    " is not 0..3");
}

void RaiseOutsideMaze(int x, int y) {
  throw TRangeError("Range check error: block (" + std::to_string(x) + ", " + std::to_string(y) +
                    ") is outside the maze");
}

void TMaze::WallAll() {
  grid_.Fill(true);
  if (!paints_) return;
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) painter_->PaintBlock(x, y, true);
  }
}

void TMaze::SetLandmarks() {
  startX_ = DefaultStartX;
  startY_ = DefaultStartY;
  exitX_ = DefaultExitX;
  exitY_ = DefaultExitY;
}

void TMaze::Replace(const TWallGrid& grid) {
  grid_ = grid;
  SetLandmarks();
}

// Scans from left to right and reports only the first fault. A row outside 1..40 raises
// TRangeError through the grid's own index check.
std::optional<std::string> BorderFault(const TWallGrid& grid, int y) {
  for (int x = 1; x <= MazeSize; ++x) {
    const bool border = y == 1 || y == MazeSize || x == 1 || x == MazeSize;
    const bool exit = x == DefaultExitX && y == DefaultExitY;
    // The start line is blocks 2..7 of row 39, one for each slot.
    const bool start = y == DefaultStartY && x >= DefaultStartX && x < DefaultStartX + SlotCount;
    if (border && !exit && !grid(x, y)) {
      return "block " + std::to_string(x) + " is open, but the maze's border is wall";
    }
    if ((exit || start) && grid(x, y)) {
      return "block " + std::to_string(x) + " is wall, but the " +
             std::string(exit ? "exit" : "start line") + " is open";
    }
  }
  return std::nullopt;
}

}  // namespace skitterun
