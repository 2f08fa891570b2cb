#pragma once

#include <QRect>
#include <QString>

#include "maze/types.h"
#include "surface.h"

namespace skitterun {

// The drawing primitives of the board, with pixel rules of their own rather than QPainter's:
// - a rectangle (left, top, right, bottom) covers columns left..right-1 and rows top..bottom-1; its
//   outline is its outermost pixels in the pen colour, the inside is the brush colour;
// - a fill covers the same pixels with the brush alone;
// - an ellipse takes the same bounding box, outlined with the pen and filled with the brush;
// - a line paints its start point and every pixel up to, not including, its end point: one pixel
//   per step along its longer axis, each the pixel nearest the ideal line (halves round up);
// - text goes on an opaque background in the brush colour.
// Everything is clipped to the surface. Pen and brush are state, set before each drawing.
class TRaster {
 public:
  explicit TRaster(TSurface& surface) : surface_(surface) {}

  void SetPen(TColor color) { pen_ = color; }
  void SetBrush(TColor color) { brush_ = color; }
  void SetFont(TColor color, int pointSize) {
    fontColor_ = color;
    fontPoints_ = pointSize;
  }

  void Rectangle(int left, int top, int right, int bottom);
  void FillRect(int left, int top, int right, int bottom);
  void Ellipse(int left, int top, int right, int bottom);
  void Line(int x1, int y1, int x2, int y2);
  void TextOut(int x, int y, const QString& text);

  TSurface& Surface() const { return surface_; }

 private:
  QRect Clip(int left, int top, int right, int bottom);

  TSurface& surface_;
  TColor pen_;
  TColor brush_;
  TColor fontColor_;
  int fontPoints_ = 9;
};

}  // namespace skitterun
