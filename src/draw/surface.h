#pragma once

#include <QImage>
#include <QRect>

#include "maze/consts.h"

namespace skitterun {

// Somewhere the board is drawn: pixels, whether they are shown, and a hook to put a changed area on
// screen. The window's widgets implement Flush and SetVisible; headless users take TImageSurface.
class TSurface {
 public:
  virtual ~TSurface() = default;

  // The pixels drawing goes to (Format_RGB32), created all white at their size on first use.
  virtual QImage& Pixels() = 0;
  // Drawing inside `area` is done: the board image shows it at the next repaint, the live surface
  // before this returns.
  virtual void Flush(const QRect& area) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool IsVisible() const = 0;
};

// A surface that is only an image: for tests, benchmarks, snapshots and the base of the widgets.
class TImageSurface : public TSurface {
 public:
  TImageSurface(int width, int height, bool visible) : size_(width, height), visible_(visible) {}

  QImage& Pixels() override;
  void Flush(const QRect&) override {}
  void SetVisible(bool visible) override { visible_ = visible; }
  bool IsVisible() const override { return visible_; }

  // Whether anything has drawn yet (the pixels exist).
  bool HasPixels() const { return !image_.isNull(); }

 private:
  QSize size_;
  bool visible_;
  QImage image_;
};

inline constexpr int BoardWidth = GridPixels;
inline constexpr int BoardImageHeight = LoungeBottom;  // the grid, then the lounge below it
inline constexpr int LiveSurfaceHeight = GridPixels;

// The lounge's strip for arrived ants on the board image, columns 5..74 and rows 402..414.
inline constexpr QRect ArrivalStrip(QPoint(ArrivalStripLeft, ArrivalStripTop),
                                    QPoint(ArrivalStripRight - 1, LoungeBottom - 1));

}  // namespace skitterun
