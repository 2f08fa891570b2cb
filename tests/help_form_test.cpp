/*
 * Checks the help window, the guide text it shows and the pictures of the interface. The guide is
 * laid out in rows of 13 pixels inside a memo taller than the view, and an outer scroll box moves
 * the whole memo, so a line number, a scroll position and a viewport height convert into one
 * another. One table of topics serves both the plain text tests and the button tests. The window
 * tests share a fixture that builds and shows a new form for each test, so scroll position and
 * selection don't carry over.
 */
#include "ui/help_form.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QWheelEvent>

#include "maze/maze_generator.h"
#include "ui/pictures.h"

namespace skitterun {
namespace {

// Ties a topic button's object name to the scroll value it must reach and the 1-based guide line
// it must put on top.
struct TTopic {
  const char* button;
  int position;
  int line;
  const char* heading;
};
constexpr TTopic Topics[] = {
    {"QuickTest", 0, 1, "Quick Test"},
    {"Purpose", 572, 45, "Purpose"},
    {"InterfaceHelp", 1417, 110, "Interface"},
    {"Controls", 1898, 147, "Controls"},
    {"SampleCode", 3289, 254, "Sample Code"},
    {"Neural", 5304, 409, "Neural Network Ants"},
    {"UnInstall", 6344, 489, "UnInstalling Skitterun"},
};

TEST(HelpGuide, Has512LinesWithTheHeadingsOnTheirLines) {
  const QString text = GuideText();
  ASSERT_TRUE(text.endsWith(u'\n'));
  EXPECT_FALSE(text.contains(u'\r'));
  EXPECT_FALSE(text.contains(u'\t')) << "a tab's width depends on the font";
  QStringList lines = text.split(u'\n');
  // The text ends in a newline, so the split leaves an empty string after it, which is dropped
  // before counting.
  lines.removeLast();
  ASSERT_EQ(lines.size(), 512);
  for (const TTopic& topic : Topics) {
    EXPECT_EQ(lines[topic.line - 1], QString::fromLatin1(topic.heading)) << "line " << topic.line;
  }
}

// The guide's list of densities is the generator's table, lightest first.
TEST(HelpGuide, ListsTheDensityTable) {
  QStringList listed;
  // The indented rows "    Light Easy         0 passes   wide open".
  const QRegularExpression row(QStringLiteral("^    (\\S.*\\S) +(\\d+) passes"));
  for (const QString& line : GuideText().split(u'\n')) {
    // The match keeps name and number without the padding between them, so the row shown above
    // becomes "Light Easy 0", the form the table's entries are given below.
    const QRegularExpressionMatch match = row.match(line);
    if (match.hasMatch()) listed.append(match.captured(1) + u' ' + match.captured(2));
  }
  QStringList table;
  // The table is walked backwards because the guide lists it in the opposite order, and the lists
  // are compared in order.
  for (auto level = DensityTable.rbegin(); level != DensityTable.rend(); ++level) {
    table.append(
        QString::fromStdString(std::string(level->label) + " " + std::to_string(level->walls)));
  }
  EXPECT_EQ(listed, table);
}

// Holds a shown form and finds its parts by object name, so renaming a widget breaks these tests.
// The helpers work from the document's layout and the memo's present offset, so their viewport
// answers change with each scroll.
class HelpFormTest : public ::testing::Test {
 protected:
  HelpFormTest() {
    form.show();
    scroller = form.findChild<QScrollArea*>("HelpScroller");
    memo = form.findChild<QTextEdit*>("HelpMemo");
  }

  QScrollBar& Bar() const { return *scroller->verticalScrollBar(); }
  QPushButton* Button(const char* name) const { return form.findChild<QPushButton*>(name); }
  void Click(const char* name) const { QTest::mouseClick(Button(name), Qt::LeftButton); }

  // Where line (1-based) starts, in the memo.
  double RowTop(int line) const {
    const QTextBlock block = memo->document()->findBlockByNumber(line - 1);
    return memo->document()->documentLayout()->blockBoundingRect(block).top();
  }
  // Where line (1-based) starts, in the viewport.
  int LineTop(int line) const {
    return memo->mapTo(scroller->viewport(), QPoint(0, static_cast<int>(RowTop(line)))).y();
  }
  // The guide line (1-based) whose row holds the viewport's y; 0 below the last line.
  int LineAt(int y) const {
    // Maps the height into the memo first, which takes the current scroll into account. The scan
    // then goes on while the next row starts at or above that height, so a row owns its top pixel
    // but not the one where the next begins.
    const int inMemo = memo->mapFrom(scroller->viewport(), QPoint(0, y)).y();
    if (inMemo >= memo->document()->size().height()) return 0;
    int line = 1;
    while (line < memo->document()->blockCount() && RowTop(line + 1) <= inMemo) ++line;
    return line;
  }

  THelpForm form;
  QScrollArea* scroller = nullptr;
  QTextEdit* memo = nullptr;
};

TEST_F(HelpFormTest, EachTopicPutsItsHeadingOnTheTopLineWhateverThePositionBefore) {
  for (const int before : {0, 1000, 3289, 6344, 77}) {
    for (const TTopic& topic : Topics) {
      // The starting values include two topics' own positions and 77, which is no multiple of 13,
      // so a button has to set an absolute position rather than move by some distance.
      Bar().setValue(before);
      Click(topic.button);
      EXPECT_EQ(Bar().value(), topic.position) << topic.button << " from " << before;
      EXPECT_EQ(LineTop(topic.line), 0) << topic.button;
      EXPECT_EQ(LineAt(0), topic.line) << topic.button;
      // Pixels 0 to 12 belong to the heading's row and pixel 13 is the first of the next, which
      // proves the row is exactly 13 high.
      EXPECT_EQ(LineAt(12), topic.line) << topic.button;
      EXPECT_EQ(LineAt(13), topic.line + 1) << topic.button;
      EXPECT_EQ(memo->document()->findBlockByNumber(topic.line - 1).text(),
                QString::fromLatin1(topic.heading));
    }
  }
}

TEST_F(HelpFormTest, TheLastTopicShowsTheEndOfTheGuide) {
  Click("UnInstall");
  EXPECT_EQ(Bar().value(), Bar().maximum());
  const int visible = scroller->viewport()->height();
  // At 6344 the last line starts at 511 * 13 - 6344 = 299 and ends at 312, well inside the view of
  // 384.
  EXPECT_LE(LineTop(512) + 13, visible);
  EXPECT_EQ(LineAt(LineTop(512)), 512);
  EXPECT_EQ(LineAt(LineTop(512) + 13), 0) << "empty memo below the last line";
}

TEST_F(HelpFormTest, ScrollRangeAndVisibleArea) {
  EXPECT_EQ(scroller->viewport()->height(), 384);
  EXPECT_EQ(Bar().minimum(), 0);
  EXPECT_EQ(Bar().maximum(), 6344);
  EXPECT_TRUE(Bar().isVisible());
  EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
  EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways to";
  EXPECT_EQ(memo->height(), 6728);
  EXPECT_EQ(memo->width(), scroller->viewport()->width());
  Bar().setValue(100000);
  EXPECT_EQ(Bar().value(), 6344);
}

TEST_F(HelpFormTest, TheGuideFollowsTheThumbWhileItIsDragged) {
  // With the slider held down, a bar without tracking would keep its old value until release, so
  // the guide must be seen to move before the slider is let go.
  Bar().setSliderDown(true);
  Bar().setSliderPosition(1417);
  EXPECT_EQ(LineAt(0), 110);
  Bar().setSliderPosition(0);
  EXPECT_EQ(LineAt(0), 1);
  Bar().setSliderDown(false);
}

TEST_F(HelpFormTest, TheWheelAndTheCaretScrollTheBox) {
  QWheelEvent down(QPointF(50, 50), memo->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(memo->viewport(), &down);
  // Checked before the remainder, since a bar that had not moved would pass that test with 0.
  EXPECT_GT(Bar().value(), 0);
  EXPECT_EQ(Bar().value() % 13, 0) << "the wheel moves by whole lines";

  memo->setFocus();
  // The caret moves in the memo, but the outer box must scroll to show it: the last line has to
  // lie wholly within the view.
  QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(LineAt(LineTop(512)), 512);
  EXPECT_GE(LineTop(512), 0);
  EXPECT_LE(LineTop(512) + 13, 384);
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Bar().value(), 0);
}

TEST_F(HelpFormTest, LinesAreThirteenPixelsWhateverTheFontAndNeverWrap) {
  // 0 stands for the font the form came with; the others are set over it, one smaller and one much
  // larger than a row would suit.
  for (const int points : {0, 5, 20}) {
    if (points > 0) {
      QFont font = memo->font();
      font.setPointSize(points);
      memo->setFont(font);
    }
    // Setting a font must neither add a block nor leave an empty one for the guide's final
    // newline.
    ASSERT_EQ(memo->document()->blockCount(), 512);
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
      const int line = block.blockNumber() + 1;
      ASSERT_EQ(RowTop(line), 13 * (line - 1)) << points << " pt, line " << line;
      ASSERT_EQ(block.layout()->lineCount(), 1) << points << " pt, line " << line;
    }
    EXPECT_EQ(memo->document()->size().height(), 512 * 13);
  }
}

TEST_F(HelpFormTest, EveryLineFitsTheVisibleWidth) {
  const int visible = scroller->viewport()->width();
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
    // The block's left margin is added because the natural text width covers only the text itself.
    const double right =
        block.blockFormat().leftMargin() + block.layout()->lineAt(0).naturalTextWidth();
    EXPECT_LE(right, visible - 2) << "line " << block.blockNumber() + 1 << ": "
                                  << block.text().toStdString();
  }
}

TEST_F(HelpFormTest, TheGuideIsReadOnlyButSelectableAndCopyable) {
  Click("QuickTest");
  const int line = 1;
  const QString before = memo->document()->findBlockByNumber(line - 1).text();
  QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {},
                     memo->mapFrom(scroller->viewport(), QPoint(12, LineTop(line) + 6)));
  EXPECT_EQ(memo->textCursor().selectedText(), "Quick");
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "Quick");
  // The word is still selected here, so in an editable memo typing would replace it and Delete
  // would remove text.
  QTest::keyClicks(memo, "xyz");
  QTest::keyClick(memo, Qt::Key_Delete);
  EXPECT_EQ(memo->document()->findBlockByNumber(line - 1).text(), before);
}

TEST_F(HelpFormTest, ExitHelpHidesAndShowingAgainKeepsThePosition) {
  Click("SampleCode");
  Click("Button5");
  EXPECT_FALSE(form.isVisible());
  form.Show();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Bar().value(), 3289);
  // 4000 is neither a topic's position nor a multiple of 13, so a second Show that reset or
  // rounded the scroll would be noticed.
  Bar().setValue(4000);
  form.Show();  // "Help" pressed while the window is up
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Bar().value(), 4000);
}

TEST_F(HelpFormTest, WindowAndControlsSitWhereTheyShould) {
  EXPECT_EQ(form.objectName(), "HelpForm");
  EXPECT_EQ(form.windowTitle(), "Help...");
  EXPECT_EQ(form.size(), QSize(586, 392));
  // Equal minimum and maximum sizes mean the user can't resize the window, which the fixed
  // geometries below rely on.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.pos(), QPoint(22, 15));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form.font().pointSize(), 8);

  struct TPlace {
    const char* name;
    QRect geometry;
    const char* caption;
  };
  const TPlace buttons[] = {
      {"QuickTest", {16, 158, 137, 24}, "Quick Test"},
      {"Purpose", {16, 187, 137, 24}, "Purpose"},
      {"InterfaceHelp", {16, 216, 137, 24}, "Interface"},
      {"Controls", {16, 245, 137, 24}, "Controls"},
      {"SampleCode", {16, 274, 137, 24}, "Sample Code"},
      {"Neural", {16, 303, 137, 24}, "Neural Network Ants"},
      {"UnInstall", {16, 332, 137, 24}, "UnInstalling Skitterun"},
      {"Button5", {90, 364, 75, 25}, "Exit Help"},
  };
  for (const TPlace& place : buttons) {
    ASSERT_NE(Button(place.name), nullptr) << place.name;
    EXPECT_EQ(Button(place.name)->geometry(), place.geometry) << place.name;
    EXPECT_EQ(Button(place.name)->text(), place.caption) << place.name;
  }
  EXPECT_EQ(scroller->geometry(), QRect(170, 3, 414, 388));
  const auto* image1 = form.findChild<QLabel*>("Image1");
  EXPECT_EQ(image1->geometry(), QRect(4, 5, 157, 84));
  // The picture's size differs from its label's, 160 by 82 against 157 by 84, so it is not scaled
  // to fit and both are checked.
  EXPECT_EQ(image1->pixmap().size(), QSize(160, 82));

  const struct {
    const char* name;
    QPoint at;
  } labels[] = {{"Label1", {62, 92}}, {"Label2", {54, 104}}, {"Label3", {6, 134}}};
  for (const auto& label : labels) {
    const auto* widget = form.findChild<QLabel*>(label.name);
    ASSERT_NE(widget, nullptr) << label.name;
    EXPECT_EQ(widget->pos(), label.at) << label.name;
    EXPECT_EQ(widget->size(), widget->sizeHint()) << label.name << " sizes itself to its text";
  }
  const QString name = form.findChild<QLabel*>("Label1")->text();
  EXPECT_TRUE(name.size() > 2 && name.startsWith(u'"') && name.endsWith(u'"'))
      << name.toStdString();
  EXPECT_EQ(form.findChild<QLabel*>("Label2")->text(), "the helper ant");
  EXPECT_EQ(form.findChild<QLabel*>("Label3")->text(), "Pick a topic...");
}

TEST_F(HelpFormTest, TabOrderStartsAtQuickTestAndWalksTheList) {
  form.Show();
  // Qt reports no focus widget until one of its windows is active, so the wait must come before
  // any focus check.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "QuickTest");
  // The order differs from the buttons' order on screen. It also passes through the memo, so Tab
  // there must move the focus on instead of typing a tab, and the ninth step returns to the start.
  const char* const order[] = {"Purpose", "InterfaceHelp", "UnInstall", "Button5",  "HelpMemo",
                               "Neural",  "SampleCode",    "Controls",  "QuickTest"};
  for (const char* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), next);
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "Controls");
}

TEST(Pictures, HaveTheirSizesAndSeeThroughWhite) {
  const QImage side = AntSidePicture().toImage();
  EXPECT_EQ(side.size(), QSize(118, 54));
  const QImage mascot = HelperAntPicture().toImage();
  EXPECT_EQ(mascot.size(), QSize(160, 82));
  for (const QImage* picture : {&side, &mascot}) {
    ASSERT_TRUE(picture->hasAlphaChannel());
    // A clear corner shows the white background was made transparent; the count below then guards
    // against a picture that is transparent nearly everywhere. For the 118 by 54 picture, more
    // than 796 pixels must be opaque.
    EXPECT_EQ(qAlpha(picture->pixel(0, 0)), 0);
    int opaque = 0;
    for (int y = 0; y < picture->height(); ++y) {
      for (int x = 0; x < picture->width(); ++x) opaque += qAlpha(picture->pixel(x, y)) == 255;
    }
    EXPECT_GT(opaque, picture->width() * picture->height() / 8) << "an ant, not a blank";
  }

  const QImage icon = WindowIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(icon.size(), QSize(32, 32));
  // Collects each distinct pixel value, alpha included, so the black and white looked for below
  // must be fully opaque.
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) colours.insert(icon.pixel(x, y));
  }
  EXPECT_LE(colours.size(), 16);
  EXPECT_EQ(icon.pixel(0, 0), qRgb(128, 128, 128)) << "a gray block in the corner";
  EXPECT_TRUE(colours.contains(qRgb(0, 0, 0)) && colours.contains(qRgb(255, 255, 255)));
}

}  // namespace
}  // namespace skitterun
