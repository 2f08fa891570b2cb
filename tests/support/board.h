#pragma once

#include <QImage>
#include <functional>

#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "maze/grid.h"

namespace skitterun::test {

// The two surfaces, a maze painted through the board painter, and the ant drawer, all headless.
struct TBoard {
  TBoard() { maze.SetPainter(painter); }
  TBoard(const TBoard&) = delete;
  TBoard& operator=(const TBoard&) = delete;

  QImage& image() { return mazeBox.Pixels(); }

  TImageSurface mazeBox{BoardWidth, BoardImageHeight, false};
  TImageSurface live{BoardWidth, LiveSurfaceHeight, true};
  TMaze maze;
  TBoardPainter painter{maze, mazeBox, live};
  TAntDrawer ants{mazeBox};
};

inline constexpr QRgb WhiteRgb = 0xFFFFFF;
inline constexpr QRgb GrayRgb = 0x808080;
inline constexpr QRgb SilverRgb = 0xC0C0C0;
inline constexpr QRgb BlackRgb = 0x000000;
inline bool IsWhite(QRgb c) {
  return c == WhiteRgb;
}

inline QRgb ToRgb(TColor c) {
  return qRgb(c.r, c.g, c.b) & 0xFFFFFF;
}
inline QRgb Pixel(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFF;
}

// Every (x, y) of `image` inside `area` for which `test` holds, or the first one that fails.
inline bool AllIn(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test,
                  QPoint* failed = nullptr) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!test(Pixel(image, x, y))) {
        if (failed) *failed = {x, y};
        return false;
      }
    }
  }
  return true;
}

}  // namespace skitterun::test
