#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "replay/fewest_series.h"

namespace skitterun {

// The inspector's chart: the chosen slot's fewest advances to the exit over the turns in its
// colour, the other five in grey, and a line at the turn shown; a click (or a drag) asks for the
// turn under the mouse. The curves are drawn once for each change of the series, the slot or the
// size, a column of pixels at a time, so that a scrub over a long race only moves the line.
class TFewestChart final : public QWidget {
 public:
  explicit TFewestChart(QWidget* parent = nullptr);

  std::function<void(std::int32_t turn)> onTurn;

  // `series` may be null: nothing to show.
  void Show(const TFewestSeries* series, int slot, std::int32_t shown);

  // The turn under pixel column `x`, and the column of `turn`; for tests too.
  std::int32_t TurnAt(int x) const;
  int ColumnOf(std::int32_t turn) const;
  // The curves as drawn last, without the line at the turn shown.
  const QImage& Curves() const { return curves_; }

  QSize sizeHint() const override { return {400, 84}; }
  QSize minimumSizeHint() const override { return {120, 60}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void AskAt(int x);
  void DrawCurves();
  int Last() const;  // the last turn shown, 0 without a series

  const TFewestSeries* series_ = nullptr;
  int slot_ = 1;
  std::int32_t shown_ = 0;
  std::uint64_t drawnVersion_ = 0;
  const TFewestSeries* drawnSeries_ = nullptr;
  int drawnSlot_ = 0;
  QImage curves_;
};

}  // namespace skitterun
