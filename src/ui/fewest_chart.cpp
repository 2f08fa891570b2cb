/*
 * Plots each ant's fewest advances over the turns and lets the user pick a turn with the mouse.
 * Show stores what to plot and asks for a repaint; paintEvent redraws the cached curves when size,
 * series, slot or version changed, then lays the blue turn line on top. A click or drag goes
 * through AskAt to onTurn, and the line moves once Show is called with the new turn. The series is
 * not owned and must outlive its use here.
 */
#include "fewest_chart.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace skitterun {

namespace {

constexpr int Rim = 2;  // the frame and a pixel of room inside it
const QColor Others(200, 200, 200);

}  // namespace

TFewestChart::TFewestChart(QWidget* parent) : QWidget(parent) {
  setToolTip(
      QStringLiteral("The fewest advances from the ant's block to the exit, turn by turn (the "
                     "other ants in grey). Click to show a turn."));
  setCursor(Qt::PointingHandCursor);
}

void TFewestChart::Show(const TFewestSeries* series, int slot, std::int32_t shown) {
  // The same series object can grow between calls, so its version is compared with the drawn one
  // as well as its address.
  const bool same = series == series_ && slot == slot_ && shown == shown_ &&
                    (!series || series->Version() == drawnVersion_);
  series_ = series;
  slot_ = slot;
  shown_ = shown;
  if (!same) update();
}

int TFewestChart::Last() const {
  return series_ ? std::max(series_->Turns(), 0) : 0;
}

std::int32_t TFewestChart::TurnAt(int x) const {
  const int columns = std::max(1, width() - 2 * Rim);
  const int column = std::clamp(x - Rim, 0, columns - 1);
  const std::int64_t last = Last();
  if (columns == 1) return 0;
  // Rounds to the nearest turn in 64 bits. With 100 columns and last turn 200, column 1 gives (200
  // + 49) / 99 = 2.
  return static_cast<std::int32_t>((column * last + (columns - 1) / 2) / (columns - 1));
}

int TFewestChart::ColumnOf(std::int32_t turn) const {
  const int columns = std::max(1, width() - 2 * Rim);
  const std::int64_t last = Last();
  // Also keeps the division below from dividing by zero.
  if (last == 0) return Rim;
  return Rim + static_cast<int>(std::clamp<std::int64_t>(turn, 0, last) * (columns - 1) / last);
}

void TFewestChart::DrawCurves() {
  curves_ = QImage(size(), QImage::Format_RGB32);
  curves_.fill(Qt::white);
  QPainter p(&curves_);
  p.setPen(QColor(128, 128, 128));
  p.drawRect(0, 0, width() - 1, height() - 1);
  // Noted before the early returns, so an empty chart counts as drawn and is not redrawn at each
  // paint.
  drawnSeries_ = series_;
  drawnSlot_ = slot_;
  drawnVersion_ = series_ ? series_->Version() : 0;
  if (!series_ || series_->Turns() < 0 || series_->Highest() <= 0) return;
  const int columns = width() - 2 * Rim;
  const int rows = height() - 2 * Rim;
  if (columns < 2 || rows < 2) return;
  const int highest = series_->Highest();
  // Larger values lie higher: with 100 rows and a highest of 50, value 50 gives row 2 and value 0
  // gives row 101.
  const auto row = [&](int value) { return Rim + (rows - 1) - value * (rows - 1) / highest; };
  const auto drawSlot = [&](int slot, const QColor& colour) {
    p.setPen(colour);
    // Each column covers the turns that round to it: its least and greatest value, and the step
    // from the column before, so that the curve stays whole.
    int previous = -1;
    for (int c = 0; c < columns; ++c) {
      const std::int32_t from = c == 0 ? 0 : TurnAt(Rim + c - 1) + 1;
      // With fewer turns than columns the range would be empty, so it is widened to one turn: for
      // last turn 9 and 100 columns, columns 1 to 6 all draw turn 1.
      const std::int32_t to = std::max(from, TurnAt(Rim + c));
      if (from > Last()) break;
      auto [least, most] = series_->Range(slot, from, std::min(to, Last()));
      if (least == TFewestSeries::None) {
        // Breaks the curve, so no step is drawn across turns without a value.
        previous = -1;
        continue;
      }
      int top = row(most);
      int bottom = row(least);
      if (previous >= 0) {
        top = std::min(top, previous);
        bottom = std::max(bottom, previous);
      }
      p.drawLine(Rim + c, top, Rim + c, bottom);
      previous = row(series_->At(slot, std::min(to, Last())));
    }
  };
  // The other ants come first, so the chosen curve lies on top of them.
  for (int slot = 1; slot <= SlotCount; ++slot) {
    if (slot != slot_) drawSlot(slot, Others);
  }
  const TColor c = RacerColors.at(static_cast<std::size_t>(slot_ - 1));
  drawSlot(slot_, QColor(c.r, c.g, c.b));
  p.setPen(QColor(96, 96, 96));
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  p.setFont(small);
  p.drawText(QRect(Rim + 2, Rim, columns, rows), Qt::AlignLeft | Qt::AlignTop,
             QString::number(highest));
  p.drawText(QRect(Rim + 2, Rim, columns, rows), Qt::AlignLeft | Qt::AlignBottom,
             QStringLiteral("0"));
}

void TFewestChart::paintEvent(QPaintEvent*) {
  if (curves_.size() != size() || drawnSeries_ != series_ || drawnSlot_ != slot_ ||
      (series_ && series_->Version() != drawnVersion_))
    DrawCurves();
  QPainter p(this);
  p.drawImage(0, 0, curves_);
  if (!series_ || series_->Turns() < 0) return;
  const int x = ColumnOf(shown_);
  p.setPen(QColor(0, 0, 255));
  p.drawLine(x, Rim, x, height() - 1 - Rim);
}

void TFewestChart::AskAt(int x) {
  if (series_ && series_->Turns() >= 0 && onTurn) onTurn(TurnAt(x));
}

void TFewestChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  AskAt(event->position().toPoint().x());
}

void TFewestChart::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no single button, so the held ones are tested. Dragging past an edge stays
  // at the first or last turn, as TurnAt clamps.
  if (event->buttons() & Qt::LeftButton) AskAt(event->position().toPoint().x());
}

}  // namespace skitterun
