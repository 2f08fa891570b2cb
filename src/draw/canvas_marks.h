#pragma once

#include <QImage>
#include <QRect>

#include "canvas_picture.h"

namespace skitterun {

// A brain's canvas over the board, for the brain racing from start block (startX, startY): its
// (0, 0) is that block, its x grows to the East and its y to the North. A mark fills the block but
// for a 2-pixel rim, so the block's own colour and any ant on it still show at its edge; a text is
// drawn over the block in black. Marks and texts outside the grid are dropped; only `area` changes.
void DrawCanvasMarks(QImage& board, const TCanvasPicture& picture, int startX, int startY,
                     const QRect& area);

// The board block of a brain's own block; false when it lies outside the grid.
bool CanvasBlockOnBoard(const TCanvasPicture::TBlock& block, int startX, int startY, int& x,
                        int& y);

}  // namespace skitterun
