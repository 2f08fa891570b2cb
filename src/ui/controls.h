#pragma once

#include <QFrame>
#include <QPushButton>
#include <QWidget>

namespace skitterun {

// A panel with a single dark border and a one-pixel raised bevel inside it.
class TPanel final : public QFrame {
 public:
  TPanel(QWidget* parent, const QColor& background);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Two arrow buttons one above the other. Holding an arrow repeats its click 400 ms after the press,
// then every 100 ms; the release adds the final click.
class TSpinButton final : public QWidget {
 public:
  explicit TSpinButton(QWidget* parent);

  QPushButton* UpButton() const { return up_; }
  QPushButton* DownButton() const { return down_; }

 private:
  QPushButton* up_;
  QPushButton* down_;
};

// The 9 x 6 arrow glyph: a solid black triangle of 1, 3, 5 and 7 pixels, centred, on transparent.
QPixmap ArrowGlyph(bool up);

}  // namespace skitterun
