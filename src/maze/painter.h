#pragma once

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

// A process-wide painter that draws nothing; it has no state, so sharing it is harmless.
TMazePainter& NullPainter();

}  // namespace skitterun
