#include "raster.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "maze/util.h"

namespace skitterun {

QImage& TImageSurface::Pixels() {
  if (image_.isNull()) {
    image_ = QImage(size_, QImage::Format_RGB32);
    image_.fill(Qt::white);
  }
  return image_;
}

namespace {

QRgb Rgb(TColor c) {
  return qRgb(c.r, c.g, c.b);
}

// Rounds n / d to the nearest integer, halves up, for d > 0 and any sign of n.
int RoundDiv(long long n, long long d) {
  const long long twice = 2 * n + d;
  const long long q = twice / (2 * d);
  return static_cast<int>((twice % (2 * d) < 0) ? q - 1 : q);
}

// Paints the shape whose pixels satisfy `inside`, within `area`: pixels with a 4-neighbour outside
// the shape are its outline (pen), the others its inside (brush).
template <typename TInside>
void PaintShape(QImage& image, const QRect& area, QRgb pen, QRgb brush, const TInside& inside) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!inside(x, y)) continue;
      const bool edge =
          !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      row[x] = edge ? pen : brush;
    }
  }
}

}  // namespace

QRect TRaster::Clip(int left, int top, int right, int bottom) {
  const QImage& image = surface_.Pixels();
  const int l = std::max(left, 0);
  const int t = std::max(top, 0);
  const int r = std::min(right, image.width());
  const int b = std::min(bottom, image.height());
  if (l >= r || t >= b) return {};
  return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

void TRaster::Rectangle(int left, int top, int right, int bottom) {
  const QRect area = Clip(left, top, right, bottom);
  if (area.isEmpty()) return;
  // Not PaintShape: blocks are the hot path, and a rectangle's outline needs no neighbour tests.
  QImage& image = surface_.Pixels();
  const QRgb pen = Rgb(pen_);
  const QRgb brush = Rgb(brush_);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const bool edgeRow = y == top || y == bottom - 1;
    for (int x = area.left(); x <= area.right(); ++x) {
      row[x] = (edgeRow || x == left || x == right - 1) ? pen : brush;
    }
  }
  surface_.Flush(area);
}

void TRaster::FillRect(int left, int top, int right, int bottom) {
  const QRect area = Clip(left, top, right, bottom);
  if (area.isEmpty()) return;
  QImage& image = surface_.Pixels();
  const QRgb brush = Rgb(brush_);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::fill(row + area.left(), row + area.right() + 1, brush);
  }
  surface_.Flush(area);
}

void TRaster::Ellipse(int left, int top, int right, int bottom) {
  const QRect area = Clip(left, top, right, bottom);
  if (area.isEmpty()) return;
  // A pixel belongs when its centre lies inside the ellipse inscribed in the box. Doubled
  // coordinates keep it in integers: the centre of pixel x is 2x + 1, the ellipse's left + right.
  const long long w = right - left;
  const long long h = bottom - top;
  PaintShape(surface_.Pixels(), area, Rgb(pen_), Rgb(brush_), [&](int x, int y) {
    if (x < left || x >= right || y < top || y >= bottom) return false;
    const long long dx = 2LL * x + 1 - (left + right);
    const long long dy = 2LL * y + 1 - (top + bottom);
    return dx * dx * h * h + dy * dy * w * w <= w * w * h * h;
  });
  surface_.Flush(area);
}

void TRaster::Line(int x1, int y1, int x2, int y2) {
  const int dx = CheckedSub(x2, x1);
  const int dy = CheckedSub(y2, y1);
  const int steps = std::max(std::abs(dx), std::abs(dy));
  if (steps == 0) return;  // the start is the end point, which is excluded
  QImage& image = surface_.Pixels();
  const QRgb pen = Rgb(pen_);
  QRect changed;
  for (int i = 0; i < steps; ++i) {
    const int x = x1 + RoundDiv(1LL * i * dx, steps);
    const int y = y1 + RoundDiv(1LL * i * dy, steps);
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = pen;
    changed |= QRect(x, y, 1, 1);
  }
  if (!changed.isEmpty()) surface_.Flush(changed);
}

void TRaster::TextOut(int x, int y, const QString& text) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  // Points at the board's own 96 dpi, not the screen's: the lounge has room for 9 points there.
  font.setPixelSize(qRound(fontPoints_ * 96 / 72.0));
  // Like every other board pixel, text is in its own colour: no blended edges.
  font.setStyleStrategy(QFont::NoAntialias);
  QImage& image = surface_.Pixels();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setFont(font);
  const QFontMetrics metrics = painter.fontMetrics();
  const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.height());
  painter.fillRect(cell, Rgb(brush_));
  painter.setPen(QColor(Rgb(fontColor_)));
  // A line whose cell runs past the bottom edge (the lounge's 13 rows are one short of a 9-point
  // cell) is raised so its descenders stay on the surface.
  painter.drawText(x, std::min(y + metrics.ascent(), image.height() - metrics.descent()), text);
  painter.end();
  const QRect area = cell & image.rect();
  if (!area.isEmpty()) surface_.Flush(area);
}

}  // namespace skitterun
