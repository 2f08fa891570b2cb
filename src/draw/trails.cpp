/*
 * Walks the blocks that the clipped area touches and gathers, for each, a bit mask of the slots
 * that stood there. It then paints the block's centre row and centre column, asking for each pixel
 * which of those slots covers it. Trails are read one block at a time, so the work follows the
 * size of the area, not the length of a race.
 */
#include "trails.h"

#include <algorithm>

#include "base/errors.h"

namespace skitterun {

namespace {

constexpr QRgb WhiteRgb = 0xFFFFFFFFu;

// The highest slot (1..6) among `standing` whose trail covers a pixel, by `covers`; 0 for none.
template <typename TCovers>
int TopSlot(const TTrails& trails, unsigned standing, const TCovers& covers) {
  for (int s = SlotCount; s >= 1; --s) {
    if ((standing >> (s - 1) & 1u) && covers(trails[static_cast<std::size_t>(s - 1)])) return s;
  }
  return 0;
}

QRgb SlotRgb(int slot) {
  const TColor c = RacerColors[static_cast<std::size_t>(slot - 1)];
  return qRgb(c.r, c.g, c.b);
}

void Paint(QRgb& pixel, int slot) {
  // A trail pixel is no longer white once painted, as no racer colour is white. Drawing again over
  // it therefore keeps the old colour, even for a higher slot, until the board beneath is
  // repainted.
  if (slot != 0 && pixel == WhiteRgb) pixel = SlotRgb(slot);
}

}  // namespace

void DrawTrails(QImage& board, const TTrails& trails, const QRect& area) {
  if (board.format() != QImage::Format_RGB32) {
    throw TRangeError("Range check error: trails are drawn on RGB32 boards only");
  }
  const QRect clip = area & QRect(0, 0, GridPixels, GridPixels) & board.rect();
  if (clip.isEmpty()) return;
  if (std::all_of(trails.begin(), trails.end(), [](const TTrail& t) { return t.Empty(); })) return;
  // QRect's right and bottom are inclusive: a clip over rows 15..29 gives blocks 2..3, and row 399
  // gives block 40.
  for (int by = clip.top() / BlockPixels + 1; by <= clip.bottom() / BlockPixels + 1; ++by) {
    for (int bx = clip.left() / BlockPixels + 1; bx <= clip.right() / BlockPixels + 1; ++bx) {
      // Every trail pixel of a block belongs to a slot that stood on it.
      unsigned standing = 0;
      for (int s = 0; s < SlotCount; ++s) {
        if (trails[static_cast<std::size_t>(s)].HasBlock(bx, by)) standing |= 1u << s;
      }
      if (standing == 0) continue;
      const int left = BlockOrigin(bx);
      const int top = BlockOrigin(by);
      const int cx = left + TrailCentre;
      const int cy = top + TrailCentre;
      if (cy >= clip.top() && cy <= clip.bottom()) {
        auto* row = reinterpret_cast<QRgb*>(board.scanLine(cy));
        const int from = std::max(left, clip.left());
        const int to = std::min(left + BlockPixels - 1, clip.right());
        for (int x = from; x <= to; ++x) {
          Paint(row[x], TopSlot(trails, standing, [&](const TTrail& t) {
                  // The block's west half belongs to the step east out of its western neighbour:
                  // in block 2, with cx = 14, pixel 12 asks about block 1.
                  if (x == cx) return true;
                  if (x > cx) return t.HasStepEast(bx, by);
                  return bx > 1 && t.HasStepEast(bx - 1, by);
                }));
        }
      }
      if (cx >= clip.left() && cx <= clip.right()) {
        const int from = std::max(top, clip.top());
        const int to = std::min(top + BlockPixels - 1, clip.bottom());
        for (int y = from; y <= to; ++y) {
          // The row pass has already handled the centre pixel.
          if (y == cy) continue;
          auto* row = reinterpret_cast<QRgb*>(board.scanLine(y));
          Paint(row[cx], TopSlot(trails, standing, [&](const TTrail& t) {
                  if (y > cy) return t.HasStepSouth(bx, by);
                  return by > 1 && t.HasStepSouth(bx, by - 1);
                }));
        }
      }
    }
  }
}

}  // namespace skitterun
