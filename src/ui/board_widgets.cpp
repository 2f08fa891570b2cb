#include "board_widgets.h"

#include <QPaintEvent>
#include <QPainter>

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

void TBoardImageWidget::paintEvent(QPaintEvent* event) { PaintFrom(*this, *this, *event); }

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

void TLiveSurfaceWidget::paintEvent(QPaintEvent* event) { PaintFrom(*this, *this, *event); }

}  // namespace skitterun
