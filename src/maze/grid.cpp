#include "grid.h"

#include <string>

#include "base/errors.h"

namespace skitterun {

TMazePainter& NullPainter() {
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
