#pragma once

#include <QWidget>
#include <vector>

#include "draw/surface.h"
#include "maze/scene.h"
#include "plugin/brain_canvas.h"

namespace skitterun {

// MazeBox: the persistent board image. Drawing reaches the screen at the next repaint, once control
// is back in the event loop; uncovering the window restores it from the image.
//
// With trails shown, each repaint lays them onto a copy of what it repaints, never onto the image
// itself, so switching them off gives the board back as it is. A turn needs no repaint of its
// own for them: a step's trail lies in the two blocks the ant left and entered, which the ant's
// erasing and drawing flush anyway.
class TBoardImageWidget final : public QWidget, public TImageSurface {
 public:
  explicit TBoardImageWidget(QWidget* parent = nullptr);

  void Flush(const QRect& area) override { update(area); }
  void SetVisible(bool visible) override;
  // Shows these trails over the board from now on (they are read at every repaint); none: off.
  void SetTrails(const TTrails* trails);
  // Shows one brain's canvas on the board, that brain racing from (startX, startY), under the
  // sprites in view (read at every repaint); none: off.
  void SetMarks(const TCanvasPicture* picture, int startX, int startY,
                const std::vector<TSpriteMark>* sprites = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TTrails* trails_ = nullptr;
  const TCanvasPicture* marks_ = nullptr;
  int marksX_ = 0;
  int marksY_ = 0;
  const std::vector<TSpriteMark>* sprites_ = nullptr;
  TImageSurface shown_{BoardWidth, BoardImageHeight, false};  // the repainted area, laid on
};

// The board of another moment: an earlier turn of the race, or a race record's. It lies over the
// two board surfaces and hides them while it is shown.
class TSceneWidget final : public QWidget {
 public:
  explicit TSceneWidget(QWidget* parent = nullptr);
  void SetImage(QImage image);
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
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
