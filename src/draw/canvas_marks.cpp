/*
 * Overlays a brain's marks and texts on the board image, turning its own coordinates into grid
 * blocks and dropping those outside. Marks are written straight into the pixels; texts follow
 * through a QPainter, so no mark covers a text.
 */
#include "canvas_marks.h"

#include <QFont>
#include <QPainter>

#include "maze/consts.h"

namespace skitterun {

namespace {

constexpr int MarkRim = 2;

}  // namespace

bool CanvasBlockOnBoard(const TCanvasPicture::TBlock& block, int startX, int startY, int& x,
                        int& y) {
  // In 64 bits: a brain's coordinates may be anything an int holds.
  const std::int64_t bx = std::int64_t{startX} + block.first;
  // Subtracted because rows grow downwards: from start block (5, 38), the brain's (2, 3) is column
  // 7, row 35.
  const std::int64_t by = std::int64_t{startY} - block.second;
  if (bx < 1 || bx > MazeSize || by < 1 || by > MazeSize) return false;
  // Narrowed only once in range; on false, x and y keep their old values.
  x = static_cast<int>(bx);
  y = static_cast<int>(by);
  return true;
}

void DrawCanvasMarks(QImage& board, const TCanvasPicture& picture, int startX, int startY,
                     const QRect& area) {
  if (picture.Empty()) return;
  const QRect clip = area & board.rect();
  for (const auto& [block, colour] : picture.Marks()) {
    int x = 0, y = 0;
    if (!CanvasBlockOnBoard(block, startX, startY, x, y)) continue;
    // For column 3 this gives pixels 22 to 27 of the block's 20 to 29.
    const QRect square((x - 1) * BlockPixels + MarkRim, (y - 1) * BlockPixels + MarkRim,
                       BlockPixels - 2 * MarkRim, BlockPixels - 2 * MarkRim);
    const QRect painted = square & clip;
    const QRgb rgb = 0xFF000000u | colour;
    // Where the square misses the clip, the intersection is empty, its bottom lies above its top
    // and nothing is written.
    for (int py = painted.top(); py <= painted.bottom(); ++py) {
      auto* line = reinterpret_cast<QRgb*>(board.scanLine(py));
      for (int px = painted.left(); px <= painted.right(); ++px) line[px] = rgb;
    }
  }
  if (picture.Texts().empty()) return;
  QPainter painter(&board);
  // Texts may spill out of their block, so the painter needs the clip to leave pixels outside the
  // area alone.
  painter.setClipRect(clip);
  QFont font = painter.font();
  font.setPixelSize(7);
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (const auto& [block, text] : picture.Texts()) {
    int x = 0, y = 0;
    if (!CanvasBlockOnBoard(block, startX, startY, x, y)) continue;
    // Centred on the block and free to spill over its neighbours: three characters need more than
    // ten pixels.
    const QRect box((x - 1) * BlockPixels - BlockPixels, (y - 1) * BlockPixels, 3 * BlockPixels,
                    BlockPixels);
    painter.drawText(box, Qt::AlignCenter,
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
}

}  // namespace skitterun
