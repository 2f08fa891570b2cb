#include "board_widgets.h"

#include <QPaintEvent>
#include <QPainter>
#include <cstring>
#include <utility>

#include "draw/ant_drawer.h"
#include "draw/canvas_marks.h"
#include "draw/trails.h"

namespace skitterun {

namespace {

// Shows the image where it has pixels; before anything is drawn the panel's white shows through.
void PaintFrom(QWidget& widget, TImageSurface& surface, const QPaintEvent& event) {
  QPainter painter(&widget);
  if (!surface.HasPixels()) {
    painter.fillRect(event.rect(), Qt::white);
    return;
  }
  painter.drawImage(event.rect(), surface.Pixels(), event.rect());
}

}  // namespace

TBoardImageWidget::TBoardImageWidget(QWidget* parent)
    : QWidget(parent), TImageSurface(BoardWidth, BoardImageHeight, false) {
  setFixedSize(BoardWidth, BoardImageHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_StaticContents);
  QWidget::setVisible(false);
}

void TBoardImageWidget::SetVisible(bool visible) {
  TImageSurface::SetVisible(visible);
  QWidget::setVisible(visible);
}

void TBoardImageWidget::SetTrails(const TTrails* trails) {
  trails_ = trails;
  update();
}

void TBoardImageWidget::SetMarks(const TCanvasPicture* picture, int startX, int startY,
                                 const std::vector<TSpriteMark>* sprites) {
  marks_ = picture;
  marksX_ = startX;
  marksY_ = startY;
  sprites_ = sprites;
  update();
}

void TBoardImageWidget::paintEvent(QPaintEvent* event) {
  if ((!trails_ && !marks_) || !HasPixels()) {
    PaintFrom(*this, *this, *event);
    return;
  }
  const QImage& board = Pixels();
  QImage& shown = shown_.Pixels();
  QPainter painter(this);
  // Rectangle by rectangle: a turn's ants may be far apart, and their bounding box is not.
  for (const QRect& dirty : event->region()) {
    const QRect area = dirty & board.rect();
    if (area.isEmpty()) continue;
    const auto bytes = static_cast<std::size_t>(area.width()) * sizeof(QRgb);
    for (int y = area.top(); y <= area.bottom(); ++y) {
      std::memcpy(reinterpret_cast<QRgb*>(shown.scanLine(y)) + area.left(),
                  reinterpret_cast<const QRgb*>(board.constScanLine(y)) + area.left(), bytes);
    }
    // As a look back draws them: the marks under the ants, the trails over the white.
    if (marks_) {
      DrawCanvasMarks(shown, *marks_, marksX_, marksY_, area);
      if (sprites_) DrawSpritesOver(shown_, *sprites_, area);
    }
    if (trails_) DrawTrails(shown, *trails_, area);
    painter.drawImage(area, shown, area);
  }
}

TSceneWidget::TSceneWidget(QWidget* parent) : QWidget(parent) {
  setFixedSize(BoardWidth, BoardImageHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QWidget::setVisible(false);
}

void TSceneWidget::SetImage(QImage image) {
  image_ = std::move(image);
  update();
}

void TSceneWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (image_.isNull()) {
    painter.fillRect(event->rect(), Qt::white);
    return;
  }
  painter.drawImage(event->rect(), image_, event->rect());
}

TLiveSurfaceWidget::TLiveSurfaceWidget(QWidget* parent)
    : QWidget(parent), TImageSurface(BoardWidth, LiveSurfaceHeight, true) {
  setFixedSize(BoardWidth, LiveSurfaceHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLiveSurfaceWidget::SetVisible(bool visible) {
  TImageSurface::SetVisible(visible);
  QWidget::setVisible(visible);
  // Shown in the middle of a command that never yields: put it on screen now.
  if (visible) repaint();
}

void TLiveSurfaceWidget::paintEvent(QPaintEvent* event) {
  PaintFrom(*this, *this, *event);
}

}  // namespace skitterun
