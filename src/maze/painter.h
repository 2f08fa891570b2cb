#pragma once

#include "types.h"

namespace skitterun {

// What the maze needs from whoever shows it. The board painter implements it; headless users
// (tests, benchmarks, the race runner) take the null painter.
class TMazePainter {
 public:
  virtual ~TMazePainter() = default;

  // Block (x, y) changed (or is repainted unchanged); paint it as wall or open.
  virtual void PaintBlock(int x, int y, bool isWall) = 0;
  // Generation paints live and never yields to the event loop; these bracket it.
  virtual void ShowLiveSurface() = 0;
  virtual void ShowBoardImage() = 0;
  virtual void DrawWinnersLounge() = 0;
};

class TNullPainter final : public TMazePainter {
 public:
  void PaintBlock(int, int, bool) override {}
  void ShowLiveSurface() override {}
  void ShowBoardImage() override {}
  void DrawWinnersLounge() override {}
};

// What an ant needs to show itself on the board image. Pixel origins, not blocks: the lounge strip
// below the grid is not a block. The ant sprite painter implements it.
class TAntPainter {
 public:
  virtual ~TAntPainter() = default;
  // A heading outside 0..3 draws nothing.
  virtual void DrawAnt(int px, int py, TColor color, TDirection heading) = 0;
  // Blanks the whole 10 x 10 block at (px, py), any other ant on it included.
  virtual void EraseCell(int px, int py) = 0;
};

class TNullAntPainter final : public TAntPainter {
 public:
  void DrawAnt(int, int, TColor, TDirection) override {}
  void EraseCell(int, int) override {}
};

// Process-wide painters that draw nothing; they have no state, so sharing them is harmless.
TMazePainter& NullPainter();
TAntPainter& NullAntPainter();

}  // namespace skitterun
