#pragma once

#include "maze/grid.h"
#include "maze/painter.h"
#include "raster.h"
#include "surface.h"

namespace skitterun {

// Paints the maze onto the two board surfaces:
// - MazeBox, the persistent 400 x 415 board image: grid, exit marker, lounge strip and ants;
// - RealTimePaint, the 400 x 400 live surface whose drawing is on screen at once, shown while a
//   generation runs (it never returns to the event loop, so nothing else could show the carving).
// Every block goes to both, board image first.
//
//   0                                   399
//   +-------------------------------------+ 0
//   |  40 x 40 blocks of 10 x 10 pixels   |
//   +-------------------------------------+ 399
//   |  (5..74: arrived ants)  <-- Winner's Lounge   rows 402..414
//   +------------------------------------- 414
class TBoardPainter final : public TMazePainter {
 public:
  TBoardPainter(const TMaze& maze, TSurface& mazeBox, TSurface& realTimePaint)
      : maze_(maze), mazeBox_(mazeBox), realTimePaint_(realTimePaint) {}

  void PaintBlock(int x, int y, bool isWall) override;
  void ShowLiveSurface() override;
  void ShowBoardImage() override;
  void DrawWinnersLounge() override;

  // The black dot one pixel inside the exit block.
  void DrawExitMarker();
  // The whole board from the grid: lounge emptied, every block, then the exit marker. Ants are
  // painted over.
  void RedrawMaze();

 private:
  const TMaze& maze_;
  TRaster mazeBox_;
  TRaster realTimePaint_;
};

}  // namespace skitterun
