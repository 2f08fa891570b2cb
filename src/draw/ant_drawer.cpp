/*
 * Draws and erases ants one block at a time as short runs of raster primitives, each of which
 * flushes the pixels it changed. Redrawing over an area picks the sprites by their blocks and
 * sends them through the same drawing path.
 */
#include "ant_drawer.h"

#include "maze/consts.h"
#include "maze/util.h"

namespace skitterun {

void TAntDrawer::SetAntColor(TColor color) {
  mazeBox_.SetPen(color);
  mazeBox_.SetBrush(color);
}

void TAntDrawer::DrawAnt(int px, int py, TColor color, TDirection heading) {
  const auto h = static_cast<std::size_t>(heading);
  // A heading outside the table draws nothing.
  if (h >= Sprites.size()) return;
  SetAntColor(color);
  for (const TSpritePart& p : Sprites[h]) {
    const int a = CheckedAdd(px, p.a);
    const int b = CheckedAdd(py, p.b);
    const int c = CheckedAdd(px, p.c);
    const int d = CheckedAdd(py, p.d);
    if (p.kind == TSpritePart::Ellipse) {
      mazeBox_.Ellipse(a, b, c, d);
    } else {
      mazeBox_.Line(a, b, c, d);
    }
  }
}

void TAntDrawer::EraseCell(int px, int py) {
  mazeBox_.SetBrush(White);
  mazeBox_.FillRect(px, py, CheckedAdd(px, BlockPixels), CheckedAdd(py, BlockPixels));
}

void DrawSpritesOver(TSurface& board, const std::vector<TSpriteMark>& sprites, const QRect& area) {
  TAntDrawer ants(board);
  for (const TSpriteMark& mark : sprites) {
    // One shared pixel is enough, and the sprite is then redrawn whole, beyond the area too.
    if (area.intersects(QRect(mark.px, mark.py, BlockPixels, BlockPixels)))
      ants.DrawAnt(mark.px, mark.py, mark.color, mark.heading);
  }
}

}  // namespace skitterun
