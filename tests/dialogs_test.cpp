#include "ui/dialogs.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "plugin/brain_host.h"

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

// The real "thinking" box: it says who thinks where, closes by itself when the answer comes, and
// Return, or a click, presses its "Stop Brain". Nothing here waits on a person: the answer or the
// key comes from a timer.
TEST(QtDialogs, TheThinkingBoxWaitsForTheAnswerOrStopsTheBrain) {
  enum TEnd { Answer, ReturnKey, Click };
  for (const TEnd end : {Answer, ReturnKey, Click}) {
    SCOPED_TRACE(static_cast<int>(end));
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const TSlowCall call{3,
                         "Red.so",
                         "YouAreFacingAWall",
                         "412",
                         std::chrono::steady_clock::now() - std::chrono::seconds(3),
                         ends[0]};
    // Should the box not take the key or the click, the answer ends it all the same, and the test
    // fails without hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { (void)!send(ends[1], "A", 1, 0); });
    guard.start(10000);
    QString text;
    QTimer::singleShot(50, [&] {
      QDialog* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), ApplicationTitle);
      for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) text = label->text();
      }
      auto* stop = box->findChild<QPushButton*>();
      ASSERT_NE(stop, nullptr);
      EXPECT_EQ(stop->text(), "Stop Brain");
      if (end == Answer) {
        EXPECT_EQ(send(ends[1], "A", 1, 0), 1);
      } else if (end == ReturnKey) {
        QTest::keyClick(box, Qt::Key_Return);
      } else {
        stop->click();
      }
    });
    TQtDialogs dialogs;
    EXPECT_EQ(dialogs.WaitForBrain(nullptr, call), end == Answer);
    EXPECT_EQ(text.toStdString(),
              "Ant #3 (Red.so) has been thinking for 3 s in YouAreFacingAWall (turn 412)\u2026");
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
}  // namespace skitterun
