/*
 * Provides the window's small controls: a panel that paints its own frame, a pair of repeating
 * arrow buttons, and the glyph on them. TPanel takes its colours from the palette: the constructor
 * sets the fill, paintEvent reads the border and bevel shades. TSpinButton does nothing on a click
 * itself; its owner connects to the two buttons.
 */
#include "controls.h"

#include <QPainter>
#include <QPalette>

namespace skitterun {

TPanel::TPanel(QWidget* parent, const QColor& background) : QFrame(parent) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  setPalette(palette);
  setAutoFillBackground(true);
  // paintEvent draws the frame, so Qt's own is switched off. The margins of 2 are the border plus
  // the bevel.
  setFrameStyle(QFrame::NoFrame);
  setContentsMargins(2, 2, 2, 2);
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  painter.setPen(palette().color(QPalette::Shadow));
  // A one-pixel pen draws one pixel past the rectangle's width and height, hence the -1.
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  const QRect bevel = r.adjusted(1, 1, -2, -2);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(bevel.topLeft(), bevel.topRight());
  painter.drawLine(bevel.topLeft(), bevel.bottomLeft());
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(bevel.bottomLeft(), bevel.bottomRight());
  painter.drawLine(bevel.topRight(), bevel.bottomRight());
}

QPixmap ArrowGlyph(bool up) {
  QImage image(9, 6, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Rows 1..4 of the six hold the triangle: widths 1, 3, 5, 7 from its point.
  for (int i = 0; i < 4; ++i) {
    // For up, i = 0 puts the point in row 1 and i = 3 fills x = 1 to 7 in row 4; for down the rows
    // run from 4 back to 1.
    const int y = up ? 1 + i : 4 - i;
    for (int x = 4 - i; x <= 4 + i; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  }
  return QPixmap::fromImage(image);
}

TSpinButton::TSpinButton(QWidget* parent)
    : QWidget(parent), up_(new QPushButton(this)), down_(new QPushButton(this)) {
  for (QPushButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(400);
    b->setAutoRepeatInterval(100);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(9, 6));
  }
  up_->setIcon(ArrowGlyph(true));
  down_->setIcon(ArrowGlyph(false));
  up_->setAccessibleName(QStringLiteral("Lighter"));
  down_->setAccessibleName(QStringLiteral("Darker"));
  up_->setGeometry(0, 0, 20, 13);
  // Starting at y = 12 makes the two 13-pixel buttons share a row, 25 pixels in total.
  down_->setGeometry(0, 12, 20, 13);
}

}  // namespace skitterun
