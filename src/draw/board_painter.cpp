/*
 * Lays out the static board: wall and floor blocks, the strip below the grid and the exit dot.
 * Blocks are written to both surfaces, while the strip and the dot go to the board image alone. A
 * full redraw shows the board image, empties the strip and then works through the grid.
 */
#include "board_painter.h"

#include "maze/consts.h"

namespace skitterun {

namespace {

void PaintBlockOn(TRaster& surface, int x, int y, bool isWall) {
  const int px = BlockOrigin(x);
  const int py = BlockOrigin(y);
  surface.SetPen(isWall ? Gray : White);
  surface.SetBrush(isWall ? Silver : White);
  surface.Rectangle(px, py, px + BlockPixels, py + BlockPixels);
}

}  // namespace

void TBoardPainter::PaintBlock(int x, int y, bool isWall) {
  CheckBlock(x, y);
  PaintBlockOn(mazeBox_, x, y, isWall);
  PaintBlockOn(realTimePaint_, x, y, isWall);
}

void TBoardPainter::ShowLiveSurface() {
  mazeBox_.Surface().SetVisible(false);
  realTimePaint_.Surface().SetVisible(true);
}

void TBoardPainter::ShowBoardImage() {
  realTimePaint_.Surface().SetVisible(false);
  mazeBox_.Surface().SetVisible(true);
}

void TBoardPainter::DrawWinnersLounge() {
  mazeBox_.SetPen(White);
  mazeBox_.SetBrush(White);
  mazeBox_.Rectangle(ArrivalStripLeft, ArrivalStripTop, ArrivalStripRight, LoungeBottom);
  mazeBox_.SetFont(Black, 9);
  // The caption's background takes the brush colour, so it relies on the white brush set for the
  // strip.
  mazeBox_.TextOut(LoungeCaptionX, LoungeCaptionY, QStringLiteral("<-- Winner's Lounge"));
}

void TBoardPainter::DrawExitMarker() {
  const int px = BlockOrigin(maze_.ExitX());
  const int py = BlockOrigin(maze_.ExitY());
  mazeBox_.SetBrush(Black);
  mazeBox_.SetPen(Black);
  // Right and bottom are excluded, so the dot spans pixels 1 to 8 of the block's ten.
  mazeBox_.Ellipse(px + 1, py + 1, px + 9, py + 9);
}

void TBoardPainter::RedrawMaze() {
  ShowBoardImage();
  DrawWinnersLounge();
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) PaintBlock(x, y, maze_.Maze(x, y));
  }
  // Comes after the blocks, because painting the exit block would cover the dot.
  DrawExitMarker();
}

}  // namespace skitterun
