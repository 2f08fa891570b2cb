#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace skitterun {
namespace {

// What an open message box showed.
struct TShown {
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  int width = 0;   // the text's room in the box
  int needed = 0;  // what the text takes in the box's font, character by character
};

// Runs `show`, which opens a modal message box, reads the box once it is open and presses its OK.
TShown Answered(const std::function<void()>& show) {
  TShown shown;
  QTimer::singleShot(0, [&shown] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        shown = {box->windowTitle(),        box->icon(),
                 label->textFormat(),       label->text(),
                 label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text())};
      }
      box->button(QMessageBox::Ok)->click();
    }
  });
  show();
  return shown;
}

// Brains' answers, exceptions' texts and file names reach these boxes; none of it is markup.
TEST(QtDialogs, MessageAndErrorBoxesShowTheirTextAsItIs) {
  const QString texts[] = {
      QStringLiteral("<b>Bold</b>"),
      QStringLiteral("/tmp/<i>maze</i>.MAZ: No such file or directory"),
      QStringLiteral("Tom &amp; Jerry.so: brain fault"),
  };
  TQtDialogs dialogs;
  for (const QString& text : texts) {
    for (const bool error : {false, true}) {
      const TShown shown = Answered([&] {
        if (error) {
          dialogs.ShowError(nullptr, text);
        } else {
          dialogs.ShowMessage(nullptr, text);
        }
      });
      const std::string what = text.toStdString() + (error ? " as an error" : " as a message");
      EXPECT_EQ(shown.title, ApplicationTitle) << what;
      EXPECT_EQ(shown.icon, error ? QMessageBox::Critical : QMessageBox::NoIcon) << what;
      EXPECT_EQ(shown.format, Qt::PlainText) << what;
      EXPECT_EQ(shown.text, text) << what;
      // Room for every character, not only for what markup would have left of them.
      EXPECT_GE(shown.width, shown.needed) << what;
    }
  }
}

}  // namespace
}  // namespace skitterun
