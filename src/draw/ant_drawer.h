#pragma once

#include <array>
#include <vector>

#include "maze/painter.h"
#include "maze/scene.h"
#include "raster.h"

namespace skitterun {

// One primitive of a sprite, relative to the block's top-left pixel: a filled ellipse in the box
// (a, b, c, d), or a line from (a, b) towards (c, d), end point excluded.
struct TSpritePart {
  enum TKind : std::uint8_t { Ellipse, Line } kind;
  std::int8_t a, b, c, d;
};
using TSprite = std::array<TSpritePart, 11>;

// Head, two antennae, thorax, abdomen, six legs, per heading. These are the shapes as drawn, not
// mirror images of one another (the East thorax is four pixels wide, the West one three). Some line
// end points lie outside the block; since end points are not painted, every sprite stays inside.
inline constexpr std::array<TSprite, 4> Sprites{{
    // North: head at the top
    {{{TSpritePart::Ellipse, 2, 0, 7, 3},
      {TSpritePart::Line, 2, 1, 0, 0},
      {TSpritePart::Line, 6, 1, 8, 0},
      {TSpritePart::Ellipse, 2, 3, 7, 6},
      {TSpritePart::Ellipse, 2, 6, 7, 10},
      {TSpritePart::Line, 3, 5, -1, 1},
      {TSpritePart::Line, 3, 3, -1, 7},
      {TSpritePart::Line, 3, 4, -1, 10},
      {TSpritePart::Line, 5, 5, 9, 1},
      {TSpritePart::Line, 5, 3, 9, 7},
      {TSpritePart::Line, 5, 4, 9, 10}}},
    // East: head at the right
    {{{TSpritePart::Ellipse, 7, 2, 10, 7},
      {TSpritePart::Line, 8, 2, 9, 0},
      {TSpritePart::Line, 8, 6, 10, 8},
      {TSpritePart::Ellipse, 3, 2, 7, 7},
      {TSpritePart::Ellipse, 0, 2, 4, 7},
      {TSpritePart::Line, 4, 3, 8, -1},
      {TSpritePart::Line, 6, 3, 2, -1},
      {TSpritePart::Line, 5, 3, -1, -1},
      {TSpritePart::Line, 4, 5, 8, 9},
      {TSpritePart::Line, 6, 5, 2, 9},
      {TSpritePart::Line, 5, 5, -1, 9}}},
    // South: head at the bottom
    {{{TSpritePart::Ellipse, 2, 7, 7, 10},
      {TSpritePart::Line, 2, 8, 0, 10},
      {TSpritePart::Line, 6, 8, 8, 10},
      {TSpritePart::Ellipse, 2, 3, 7, 7},
      {TSpritePart::Ellipse, 2, 0, 7, 4},
      {TSpritePart::Line, 3, 4, -1, 8},
      {TSpritePart::Line, 3, 6, -1, 2},
      {TSpritePart::Line, 3, 5, -1, -1},
      {TSpritePart::Line, 5, 4, 9, 8},
      {TSpritePart::Line, 5, 6, 9, 2},
      {TSpritePart::Line, 5, 5, 9, -1}}},
    // West: head at the left
    {{{TSpritePart::Ellipse, 0, 2, 3, 7},
      {TSpritePart::Line, 1, 2, 0, 0},
      {TSpritePart::Line, 1, 6, -1, 8},
      {TSpritePart::Ellipse, 3, 2, 6, 7},
      {TSpritePart::Ellipse, 6, 2, 10, 7},
      {TSpritePart::Line, 5, 3, 1, -1},
      {TSpritePart::Line, 3, 3, 7, -1},
      {TSpritePart::Line, 4, 3, 10, -1},
      {TSpritePart::Line, 5, 5, 1, 9},
      {TSpritePart::Line, 3, 5, 7, 9},
      {TSpritePart::Line, 4, 5, 10, 9}}},
}};

// Draws the sprites whose block meets `area` on `board`, in their order: over what has been laid on
// the board since they were drawn, a brain's marks.
void DrawSpritesOver(TSurface& board, const std::vector<TSpriteMark>& sprites, const QRect& area);

// Draws ants on the board image.
class TAntDrawer final : public TAntPainter {
 public:
  explicit TAntDrawer(TSurface& mazeBox) : mazeBox_(mazeBox) {}

  void SetAntColor(TColor color);
  void DrawAnt(int px, int py, TColor color, TDirection heading) override;
  void EraseCell(int px, int py) override;

 private:
  TRaster mazeBox_;
};

}  // namespace skitterun
