#pragma once

#include <QWidget>

#include "draw/surface.h"

namespace skitterun {

// MazeBox: the persistent board image. Drawing reaches the screen at the next repaint, once control
// is back in the event loop; uncovering the window restores it from the image.
class TBoardImageWidget final : public QWidget, public TImageSurface {
 public:
  explicit TBoardImageWidget(QWidget* parent = nullptr);

  void Flush(const QRect& area) override { update(area); }
  void SetVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// RealTimePaint: drawing is on screen before Flush returns, because a generation runs to its end
// without returning to the event loop.
class TLiveSurfaceWidget final : public QWidget, public TImageSurface {
 public:
  explicit TLiveSurfaceWidget(QWidget* parent = nullptr);

  void Flush(const QRect& area) override {
    if (isVisible()) repaint(area);
  }
  void SetVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace skitterun
