#include "grid.h"

#include <string>

#include "errors.h"

namespace skitterun {

TMazePainter& NullPainter() {
  static TNullPainter painter;
  return painter;
}

TDelta DeltaOf(TDirection heading) {
  const auto h = static_cast<std::size_t>(heading);
  if (h >= DirDelta.size()) {
    throw TRangeError("Range check error: heading " + std::to_string(h) + " is not 0..3");
  }
  return DirDelta[h];
}

void CheckBlock(int x, int y) {
  if (!TWallGrid::Contains(x, y)) {
    throw TRangeError("Range check error: block (" + std::to_string(x) + ", " + std::to_string(y) +
                      ") is outside the maze");
  }
}

std::size_t TWallGrid::Index(int x, int y) {
  CheckBlock(x, y);
  return static_cast<std::size_t>(y - 1) * MazeSize + static_cast<std::size_t>(x - 1);
}

void TMaze::SetWall(int x, int y) {
  grid_.Set(x, y, true);
  painter_->PaintBlock(x, y, true);
}

void TMaze::ClearBlock(int x, int y) {
  grid_.Set(x, y, false);
  painter_->PaintBlock(x, y, false);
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

}  // namespace skitterun
