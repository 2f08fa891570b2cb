#include "draw/raster.h"

#include <gtest/gtest.h>

#include <set>

#include "maze/consts.h"

namespace skitterun {
namespace {

using TPixels = std::set<std::pair<int, int>>;

// The pixels that differ from white after `draw` on a fresh 20 x 20 surface.
template <typename F>
TPixels Painted(F draw, TColor pen = Black, TColor brush = Black) {
  TImageSurface surface(20, 20, true);
  TRaster raster(surface);
  raster.SetPen(pen);
  raster.SetBrush(brush);
  draw(raster);
  TPixels painted;
  const QImage& image = surface.Pixels();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) painted.insert({x, y});
  return painted;
}

TEST(RasterLine, PaintsTheStartAndOnePixelPerStepButNeverTheEnd) {
  struct TCase {
    int x1, y1, x2, y2;
    TPixels expected;
  };
  const TCase cases[] = {
      {2, 2, 6, 2, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},   // horizontal
      {3, 5, 3, 1, {{3, 5}, {3, 4}, {3, 3}, {3, 2}}},   // vertical, upwards
      {3, 5, -1, 1, {{3, 5}, {2, 4}, {1, 3}, {0, 2}}},  // diagonal, end off the surface
      {2, 1, 0, 0, {{2, 1}, {1, 1}}},                   // half steps round up
      {3, 4, -1, 10, {{3, 4}, {2, 5}, {2, 6}, {1, 7}, {0, 8}, {0, 9}}},  // steep
      {4, 4, 4, 4, {}},                    // only the end point: nothing
      {-5, -5, -1, -1, {}},                // wholly outside
      {18, 3, 23, 3, {{18, 3}, {19, 3}}},  // clipped at the right edge
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Painted([&](TRaster& r) { r.Line(c.x1, c.y1, c.x2, c.y2); }), c.expected)
        << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST(RasterRectangle, ExcludesRightAndBottomAndOutlinesTheOutermostPixels) {
  TImageSurface surface(20, 20, true);
  TRaster raster(surface);
  raster.SetPen(Gray);
  raster.SetBrush(Silver);
  raster.Rectangle(2, 3, 6, 8);  // columns 2..5, rows 3..7
  const QImage& image = surface.Pixels();
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 2 && x <= 5 && y >= 3 && y <= 7;
      const bool ring = in && (x == 2 || x == 5 || y == 3 || y == 7);
      const QRgb expected = !in ? 0xFFFFFF : ring ? 0x808080 : 0xC0C0C0;
      ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, expected) << x << "," << y;
    }
  }
  // Empty and inside-out boxes draw nothing; a box over the edge is clipped.
  EXPECT_TRUE(Painted([](TRaster& r) { r.Rectangle(5, 5, 5, 9); }).empty());
  EXPECT_TRUE(Painted([](TRaster& r) { r.FillRect(9, 9, 4, 4); }).empty());
  EXPECT_EQ(Painted([](TRaster& r) { r.FillRect(18, 18, 30, 30); }),
            (TPixels{{18, 18}, {19, 18}, {18, 19}, {19, 19}}));
}

TEST(RasterEllipse, StaysInItsBoxSymmetricAndOutlinedWithThePen) {
  for (auto [l, t, r, b] :
       {std::array{2, 0, 7, 3}, {0, 2, 3, 7}, {6, 2, 10, 7}, {1, 1, 9, 9}, {4, 4, 5, 5}}) {
    const TPixels pixels = Painted([&](TRaster& ra) { ra.Ellipse(l, t, r, b); });
    ASSERT_FALSE(pixels.empty()) << l << "," << t << "," << r << "," << b;
    for (auto [x, y] : pixels) {
      EXPECT_TRUE(x >= l && x < r && y >= t && y < b) << x << "," << y;
      EXPECT_TRUE(pixels.count({l + r - 1 - x, y}) && pixels.count({x, t + b - 1 - y}))
          << "asymmetric at " << x << "," << y;
    }
    // The box's middle row and column reach both sides of the box.
    EXPECT_TRUE(pixels.count({l, (t + b) / 2}) && pixels.count({r - 1, (t + b) / 2}));
  }
  TImageSurface surface(20, 20, true);
  TRaster raster(surface);
  raster.SetPen(RacerColors[2]);  // red
  raster.SetBrush(Black);
  raster.Ellipse(2, 2, 12, 12);
  EXPECT_EQ(surface.Pixels().pixel(2, 7) & 0xFFFFFF, 0xFF0000u);  // edge: pen
  EXPECT_EQ(surface.Pixels().pixel(7, 7) & 0xFFFFFF, 0x000000u);  // inside: brush
}

}  // namespace
}  // namespace skitterun
