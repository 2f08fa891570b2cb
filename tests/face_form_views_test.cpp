// The window's look back at a race: menu and shortcuts, trails, the history, the inspector and
// race records, all offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <filesystem>
#include <fstream>

#include "draw/trails.h"
#include "maze/maze_file.h"
#include "plugin/brain_library.h"
#include "replay/race_record.h"
#include "support/board.h"
#include "support/brain_folder.h"
#include "support/grids.h"
#include "support/race_doubles.h"
#include "support/random_brain.h"
#include "support/scripted_dialogs.h"
#include "ui/board_widgets.h"
#include "ui/controls.h"
#include "ui/face_form.h"
#include "ui/fewest_chart.h"
#include "ui/inspector_form.h"

namespace skitterun {
namespace {

using namespace test;

TWallGrid OpenField() {
  return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
}

class ViewsTest : public ::testing::Test {
 protected:
  explicit ViewsTest(const TBrains& brains) : form(brains, dialogs) {}

  // Loads `grid` as a maze file and places the six.
  void LoadAndPlace(const TWallGrid& grid) {
    TMaze maze;
    maze.Replace(grid);
    const std::string file = (folder / "maze.MAZ").string();
    SaveMaze(maze, file);
    dialogs.openAnswer = QString::fromStdString(file);
    form.LoadButtonClick();
    PlaceAll();
  }
  void PlaceAll() {
    for (int i = 0; i < SlotCount; ++i) form.RandomizeTimerTimer();
  }
  void Click(TControl c) { QTest::mouseClick(form.Button(c), Qt::LeftButton); }
  void Step(int turns) {
    for (int i = 0; i < turns; ++i) Click(TControl::StepButton);
  }
  // The enabled states of the seven buttons, then the turn and placement timers.
  std::string States() {
    std::string s;
    for (TControl c :
         {TControl::GenerateButton, TControl::LoadButton, TControl::SaveButton, TControl::RunButton,
          TControl::StopButton, TControl::StepButton, TControl::RestartButton}) {
      s += form.Button(c)->isEnabled() ? '1' : '0';
    }
    return s + ' ' + (form.TurnTimer().Enabled() ? '1' : '0') +
           (form.PlacementTimer().Enabled() ? '1' : '0');
  }
  std::string Names() {
    std::string s;
    for (int slot = 1; slot <= SlotCount; ++slot)
      s += form.BrainFile(slot)->text().toStdString() + "|";
    return s;
  }
  QString Figures() { return form.Inspector().FiguresLabel()->text(); }
  QString Status() { return form.Inspector().StatusLabel()->text(); }

  TBrainFolder folder;
  TScriptedDialogs dialogs;
  TFaceForm form;
};

// The brains come first: the window is made with them.
struct TScriptedLineup {
  TScriptedLineup() {
    for (int i = 0; i < SlotCount; ++i) brains[i].name = "Brain " + std::to_string(i + 1);
  }
  TBrains Pointers() {
    TBrains p{};
    for (int i = 0; i < SlotCount; ++i) p[i] = &brains[i];
    return p;
  }
  std::array<TScriptedBrain, SlotCount> brains;
};

class ScriptedViewsTest : public TScriptedLineup, public ViewsTest {
 protected:
  ScriptedViewsTest() : ViewsTest(Pointers()) {}
};

TEST_F(ScriptedViewsTest, TheBoardMenuAndTheShortcutsReachTheirActions) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  QStringList captions;
  for (QAction* action : form.BoardMenu()->actions()) {
    if (!action->isSeparator())
      captions << action->text() + " " + action->shortcut().toString(QKeySequence::PortableText);
  }
  EXPECT_EQ(captions, (QStringList{"Show Trails T", "Inspect Ant 1\u2026 Ctrl+1",
                                   "Inspect Ant 2\u2026 Ctrl+2", "Inspect Ant 3\u2026 Ctrl+3",
                                   "Inspect Ant 4\u2026 Ctrl+4", "Inspect Ant 5\u2026 Ctrl+5",
                                   "Inspect Ant 6\u2026 Ctrl+6", "Open Race Record\u2026 Ctrl+O"}));
  const QString tip = form.MazePanel()->toolTip();
  for (const char* part : {"Right-click", "Menu key", "Show Trails (T)", "Ctrl+1", "Ctrl+6",
                           "double-click a name", "Open Race Record", "Ctrl+O"}) {
    EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << part;
  }
  EXPECT_EQ(form.MazeBox().toolTip(), tip);

  // A right click on the board opens the menu; one on a name panel does not. Through the window,
  // as the platform delivers clicks, so that the click becomes a context menu event.
  const auto rightClick = [&](QWidget* on, QPoint at) {
    QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, on->mapTo(&form, at));
  };
  rightClick(form.NamePanel(2), QPoint(100, 10));
  QTest::qWait(50);
  EXPECT_FALSE(form.BoardMenu()->isVisible());
  rightClick(form.MazePanel(), QPoint(200, 200));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.BoardMenu()->isVisible(); }, 1000));
  // Its first entry, by the keyboard.
  QTest::keyClick(form.BoardMenu(), Qt::Key_Down);
  QTest::keyClick(form.BoardMenu(), Qt::Key_Return);
  EXPECT_TRUE(form.Board().TrailsShown());
  EXPECT_TRUE(form.TrailsAction()->isChecked());
  // The Menu key gives the focused control a keyboard context menu event, which reaches the board.
  ASSERT_EQ(QApplication::focusWidget(), form.HelpButton());
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            form.HelpButton()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(form.HelpButton(), &menuKey);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.BoardMenu()->isVisible(); }, 1000));
  form.BoardMenu()->hide();

  QTest::keyClick(&form, Qt::Key_T);
  EXPECT_FALSE(form.Board().TrailsShown());
  QTest::keyClick(&form, Qt::Key_3, Qt::ControlModifier);
  ASSERT_TRUE(form.Inspector().isVisible());
  EXPECT_EQ(form.Inspector().SlotBox()->currentIndex(), 2);
  QTest::mouseDClick(form.BrainFile(5), Qt::LeftButton);  // on the name, inside its panel
  EXPECT_EQ(form.Inspector().SlotBox()->currentIndex(), 4);
  dialogs.recordAnswer = QString::fromStdString((folder / "missing.skrace").string());
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_TRUE(dialogs.errors[0].contains("missing.skrace")) << dialogs.errors[0].toStdString();
  form.Inspector().close();
}

// Slot 3 walks north twice and east once; the others turn on the spot. Its trail is a one-pixel
// red line through the centres of the blocks it stood on, over white only; the board without
// trails is the board as ever.
TEST_F(ScriptedViewsTest, TrailsAreDrawnOverTheBlocksUnderTheAntsAndClearedByAPlacement) {
  brains[2].answers = {'A', 'A', 'R', 'A'};
  LoadAndPlace(OpenField());
  Step(4);
  const QImage board = form.MazeBox().Pixels().copy();
  EXPECT_EQ(form.ShownBoard(), board);
  form.ShowTrailsClick();
  const QImage trailed = form.ShownBoard();
  const int column = BlockOrigin(4) + TrailCentre;  // from (4, 39) up to (4, 37)
  const int row = BlockOrigin(37) + TrailCentre;    // then on to (5, 37)
  int red = 0;
  for (int y = 0; y < board.height(); ++y) {
    for (int x = 0; x < board.width(); ++x) {
      const bool onTrail = (x == column && y >= row && y <= BlockOrigin(39) + TrailCentre) ||
                           (y == row && x >= column && x <= BlockOrigin(5) + TrailCentre);
      const QRgb was = test::Pixel(board, x, y);
      const QRgb want = onTrail && was == test::WhiteRgb ? 0xFF0000 : was;
      ASSERT_EQ(test::Pixel(trailed, x, y), want) << x << "," << y;
      red += want == 0xFF0000 && was != want;
    }
  }
  EXPECT_GT(red, 20);  // most of its 31 pixels: the ant hides the rest
  EXPECT_EQ(form.MazeBox().Pixels(), board) << "the trails are never drawn into the board image";

  form.ShowTrailsClick();
  EXPECT_EQ(form.ShownBoard(), board);
  form.ShowTrailsClick();
  Click(TControl::RestartButton);
  PlaceAll();
  EXPECT_EQ(form.ShownBoard(), form.MazeBox().Pixels()) << "a new placement starts new trails";
}

// Slot 2 walks a scripted way with one of every kind of answer, on an open field with one wall.
TEST_F(ScriptedViewsTest, TheInspectorShowsTheFiguresOfTheAntAndFollowsTheRace) {
  brains[1].answers = {'A', 'A', 'A', 'A', 'R', 'A', '?', 'L', 'A'};
  TWallGrid grid = OpenField();
  grid.Set(3, 35, true);
  LoadAndPlace(grid);
  Step(9);
  form.InspectAntClick(2);
  TInspectorForm& inspector = form.Inspector();
  ASSERT_TRUE(inspector.isVisible());
  EXPECT_EQ(inspector.SlotBox()->currentText(), "2 Maroon: Brain 2");
  EXPECT_EQ(Figures(),
            "Brain: Brain 2\n"
            "File: Maroon.so\n"
            "Turns taken: 9\n"
            "Advances: 5   Turns: 2   Advances into a wall: 1   Invalid answers: 1\n"
            "Block: (4, 35), facing North\n"
            "Fewest advances from there to the exit: 69");
  const QStringList rows = inspector.DecisionsText()->toPlainText().split(u'\n');
  ASSERT_EQ(rows.size(), 10);  // the heading, then nine decisions
  EXPECT_EQ(rows[0], "  turn  question  answer  block after");
  EXPECT_EQ(rows[4], "     4  wall      A       (3, 36) North");
  EXPECT_EQ(rows[7], "     7  open      ?       (4, 36) East");
  EXPECT_EQ(rows[9], "     9  open      A       (4, 35) North");
  EXPECT_TRUE(Status().startsWith("Live: turn 9")) << Status().toStdString();

  // It follows the race, turn by turn.
  brains[1].answers = {'A'};
  Step(1);
  EXPECT_TRUE(Figures().contains("Turns taken: 10\n")) << Figures().toStdString();
  EXPECT_TRUE(Figures().contains("Block: (4, 34), facing North")) << Figures().toStdString();

  // Another slot, and an earlier turn through the slider.
  inspector.SlotBox()->setCurrentIndex(0);
  EXPECT_TRUE(Figures().startsWith("Brain: Brain 1\nFile: Black.so\nTurns taken: 10\n"));
  inspector.SlotBox()->setCurrentIndex(1);
  inspector.Slider()->setValue(3);
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Past);
  EXPECT_TRUE(Figures().contains("Turns taken: 3\nAdvances: 3 ")) << Figures().toStdString();
  EXPECT_TRUE(Figures().contains("Block: (3, 36), facing North")) << Figures().toStdString();
  EXPECT_EQ(inspector.DecisionsText()->toPlainText().count(u'\n'), 3);

  // A long race shows its last 200 decisions, up to the turn shown.
  inspector.LiveButton()->click();
  Step(300);
  const QStringList last = inspector.DecisionsText()->toPlainText().split(u'\n');
  ASSERT_EQ(last.size(), 1 + static_cast<qsizetype>(TInspectorForm::DecisionsShown));
  EXPECT_TRUE(last[1].startsWith("   111  ")) << last[1].toStdString();
  EXPECT_TRUE(last.back().startsWith("   310  ")) << last.back().toStdString();
}

// "Stop when" through the inspector's controls: the running race pauses after the turn in which a
// condition is met, as Stop pauses it, the status says which, and Run goes on; the conditions of
// several slots combine. On the open field, slot 1 advances into a wall in turn 2, slot 6 steps
// away from the exit in turn 2, slot 2 answers "?" in turn 3 and slot 4 comes onto its brain's
// (0, 3) in turn 3; the rest of the time they all turn on the spot.
TEST_F(ScriptedViewsTest, StopWhenPausesTheRaceAfterItsTurnAndRunGoesOn) {
  brains[0].answers = {'L', 'A'};
  brains[1].answers = {'A', 'A', '?'};
  brains[3].answers = {'A', 'A', 'A'};
  brains[5].answers = {'L', 'A'};
  LoadAndPlace(OpenField());
  form.InspectAntClick(1);
  TInspectorForm& inspector = form.Inspector();
  inspector.StopIntoWallBox()->setChecked(true);
  inspector.SlotBox()->setCurrentIndex(5);
  EXPECT_FALSE(inspector.StopIntoWallBox()->isChecked()) << "each slot has its own";
  EXPECT_EQ(inspector.StopBox()->findChildren<QLabel*>().front()->text(),
            "Other ants with a condition on: 1.");
  inspector.StopAwayBox()->setChecked(true);
  inspector.SlotBox()->setCurrentIndex(1);
  inspector.StopInvalidBox()->setChecked(true);
  inspector.SlotBox()->setCurrentIndex(3);
  inspector.StopOwnBox()->setChecked(true);
  inspector.StopXField()->setValue(0);
  inspector.StopYField()->setValue(3);
  inspector.StopOnBlockBox()->setChecked(true);
  EXPECT_TRUE(form.StopConditions().Of(4).onBlock);
  EXPECT_EQ(form.StopConditions().Of(4).y, 3);

  // Runs until the race pauses by itself, which it must within a few seconds.
  const auto runUntilItStops = [&] {
    Click(TControl::RunButton);
    for (int i = 0; i < 500 && form.TurnTimer().Enabled(); ++i) QTest::qWait(10);
  };
  runUntilItStops();
  EXPECT_EQ(form.CallCount()->text(), "2");
  EXPECT_EQ(States(), "1111011 00") << "as Stop leaves them";
  EXPECT_EQ(Status(),
            "Stopped after turn 2: ant #1 advanced into a wall at (2, 39); ant #6 walked away from "
            "the exit: its fewest advances went from 70 to 71. Run goes on from here.");
  inspector.SlotBox()->setCurrentIndex(0);
  EXPECT_FALSE(inspector.StopIntoWallBox()->isChecked()) << "the next advance into a wall came";

  runUntilItStops();
  EXPECT_EQ(form.CallCount()->text(), "3");
  EXPECT_EQ(Status(),
            "Stopped after turn 3: ant #2 gave the invalid answer \"?\"; ant #4 came onto block "
            "(0, 3) of its brain's own coordinates. Run goes on from here.");

  inspector.SlotBox()->setCurrentIndex(2);
  inspector.StopTurnField()->setValue(6);
  inspector.StopAtTurnBox()->setChecked(true);
  runUntilItStops();
  EXPECT_EQ(form.CallCount()->text(), "6");
  EXPECT_TRUE(Status().startsWith("Stopped after turn 6: ant #3 reached turn 6."))
      << Status().toStdString();

  // Nothing more is to come: Run goes on, and Single Step clears the status.
  Click(TControl::RunButton);
  for (int i = 0; i < 500 && form.CallCount()->text().toInt() < 10; ++i) QTest::qWait(10);
  EXPECT_TRUE(form.TurnTimer().Enabled());
  EXPECT_TRUE(Status().startsWith("Live: turn ")) << Status().toStdString();
  Click(TControl::StopButton);
  EXPECT_TRUE(form.StopConditions().Of(6).away) << "walking away is watched for each time";
}

// Straight to a turn: typed into "go to turn", or clicked on the chart of the fewest advances,
// which draws the chosen ant's in its colour, the others' in grey and a line at the turn shown.
TEST_F(ScriptedViewsTest, GoToTurnAndTheChartShowTheTurnAskedFor) {
  brains[0].answers = std::deque<std::uint8_t>(20, 'A');  // 20 blocks North, then on the spot
  brains[5].answers = {'L', 'A', 'A'};                    // away from the exit, then on the spot
  LoadAndPlace(OpenField());
  Step(30);
  form.InspectAntClick(6);
  TInspectorForm& inspector = form.Inspector();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
  QTest::keyClicks(inspector.GoToTurnField(), "12");
  QTest::keyClick(inspector.GoToTurnField(), Qt::Key_Return);
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Past);
  EXPECT_EQ(form.Board().ShownTurn(), 12);
  EXPECT_TRUE(inspector.GoToTurnField()->text().isEmpty()) << "ready for the next";
  QTest::keyClicks(inspector.GoToTurnField(), "9999");
  QTest::keyClick(inspector.GoToTurnField(), Qt::Key_Return);
  EXPECT_EQ(form.Board().ShownTurn(), 30) << "past the last turn: the last";

  TFewestChart& chart = *inspector.Chart();
  QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(chart.ColumnOf(7), chart.height() / 2));
  EXPECT_EQ(form.Board().ShownTurn(), 7);
  EXPECT_TRUE(Figures().contains("Block: (5, 39), facing West")) << Figures().toStdString();
  const QImage drawn = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto columnHas = [&](int x, QColor colour) {
    for (int y = 0; y < drawn.height(); ++y) {
      if (drawn.pixelColor(x, y) == colour) return true;
    }
    return false;
  };
  EXPECT_TRUE(columnHas(chart.ColumnOf(7), QColor(0, 0, 255))) << "the line at the turn shown";
  EXPECT_FALSE(columnHas(chart.ColumnOf(20), QColor(0, 0, 255)));
  // Slot 6 in its colour, from 70 up to 72; slot 1 in grey, from 75 down to 55.
  const QImage& curves = chart.Curves();
  int fuchsia = 0, grey = 0;
  for (int y = 0; y < curves.height(); ++y) {
    for (int x = 0; x < curves.width(); ++x) {
      fuchsia += curves.pixelColor(x, y) == QColor(255, 0, 255);
      grey += curves.pixelColor(x, y) == QColor(200, 200, 200);
    }
  }
  EXPECT_GT(fuchsia, chart.width() / 2);
  EXPECT_GT(grey, chart.width() / 2);
  inspector.SlotBox()->setCurrentIndex(0);
  EXPECT_EQ(chart.Curves().pixelColor(chart.ColumnOf(30), 0), QColor(128, 128, 128)) << "frame";
}

// The inspector's history buttons stay put whatever its status says, so that each of ten clicks
// in the same place on "<" takes a turn back; Ctrl+1 … Ctrl+6 choose the slot there too.
TEST_F(ScriptedViewsTest, TheInspectorsButtonsStayPutAndItsShortcutsWorkInIt) {
  LoadAndPlace(OpenField());
  Step(30);
  form.InspectAntClick(2);
  TInspectorForm& inspector = form.Inspector();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
  const QRect back = inspector.BackButton()->geometry();
  const QRect live = inspector.LiveButton()->geometry();
  const QString liveStatus = Status();
  for (int click = 1; click <= 10; ++click) {
    QTest::mouseClick(inspector.BackButton(), Qt::LeftButton, {}, back.center() - back.topLeft());
    QApplication::processEvents();
    EXPECT_EQ(form.Board().ShownTurn(), 30 - click);
    EXPECT_EQ(inspector.BackButton()->geometry(), back) << click;
  }
  EXPECT_NE(Status(), liveStatus);  // a longer text, on more lines
  EXPECT_EQ(inspector.LiveButton()->geometry(), live);

  inspector.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));
  for (const int slot : {4, 6, 1}) {
    QTest::keyClick(inspector.Slider(), static_cast<Qt::Key>(Qt::Key_0 + slot),
                    Qt::ControlModifier);
    EXPECT_EQ(inspector.SlotBox()->currentIndex(), slot - 1);
    EXPECT_TRUE(inspector.isActiveWindow());
  }
  inspector.close();
}

// A name of 255 bytes is cut short with an ellipsis: the inspector keeps its size, and the whole
// name is the entry's tip.
TEST_F(ScriptedViewsTest, ALongNameIsCutShortInTheInspector) {
  const std::string name(255, 'W');
  brains[3].name = name;
  LoadAndPlace(OpenField());
  form.InspectAntClick(4);
  TInspectorForm& inspector = form.Inspector();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
  EXPECT_LT(inspector.minimumSizeHint().width(), 700);
  EXPECT_LT(inspector.width(), 700);
  EXPECT_TRUE(inspector.SlotBox()->currentText().endsWith(u'\u2026'))
      << inspector.SlotBox()->currentText().toStdString();
  EXPECT_EQ(inspector.SlotBox()->itemData(3, Qt::ToolTipRole).toString().toStdString(), name);
  const QString first = Figures().section(u'\n', 0, 0);
  EXPECT_TRUE(first.startsWith("Brain: WWW") && first.endsWith(u'\u2026')) << first.toStdString();
  EXPECT_LE(inspector.FiguresLabel()->fontMetrics().horizontalAdvance(first),
            TInspectorForm::NameWidth + 100);
  inspector.close();
}

// The inspector opens beside the main window, not over it: to its right where the screen has the
// room, else to its left.
TEST_F(ScriptedViewsTest, TheInspectorOpensBesideTheMainWindow) {
  const QRect screen = form.screen()->availableGeometry();
  // Near the right edge, so that the room is on the left of it (the test screen is narrow).
  form.move(screen.right() + 1 - 100, screen.top());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.InspectAntClick(1);
  TInspectorForm& inspector = form.Inspector();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
  EXPECT_FALSE(inspector.frameGeometry().intersects(form.frameGeometry()))
      << inspector.frameGeometry().x() << " " << form.frameGeometry().x();
  EXPECT_EQ(inspector.frameGeometry().right() + 1, form.frameGeometry().left());
  inspector.close();
}

struct TPlaceCase {
  QRect main;
  QSize size;
  QPoint place;
};

TEST(InspectorPlace, RightOfTheMainWindowElseLeftElseWhereThereIsMoreRoom) {
  const QRect screen(0, 0, 1280, 1024);
  const TPlaceCase cases[] = {
      {{-2, -1, 641, 460}, {628, 500}, {639, 0}},      // the room on the right
      {{700, 100, 641, 460}, {628, 500}, {72, 100}},   // not there: on the left
      {{300, 100, 641, 460}, {628, 500}, {652, 100}},  // neither: the right, inside the screen
      {{400, 100, 641, 460}, {628, 500}, {0, 100}},    // neither: the left, inside the screen
      {{0, 700, 641, 300}, {628, 500}, {641, 524}},    // as low as it fits
  };
  for (const TPlaceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.main.x() << "," << c.main.y());
    EXPECT_EQ(InspectorPlace(c.main, c.size, screen), c.place);
  }
}

// The decisions of turns `from` .. `to` of an ant that skips every seventh turn, as the inspector
// is given them; `changed` gives one of them another answer.
TInspection Decisions(std::int32_t from, std::int32_t to, std::int32_t changed = 0) {
  TInspection in;
  in.hasRace = true;
  in.last = 1000;
  for (std::int32_t t = from; t <= to; ++t) {
    if (t % 7 == 0) continue;
    TDecision d;
    d.turn = t;
    d.facingWall = t % 3 == 0;
    d.answer = t == changed ? 'R' : "ALA"[t % 3];
    d.x = 1 + t % 40;
    d.y = 1 + t / 40 % 40;
    d.heading = static_cast<TDirection>(t % 4);
    in.decisions.push_back(d);
  }
  return in;
}

struct TDecisionsCase {
  const char* what;
  std::array<std::int32_t, 2> before, after;
  std::int32_t changed = 0;
};

// The list edited for a step of a scrub reads as the same list set afresh, whichever way and
// however far the step went.
TEST(InspectorDecisions, AListEditedStepByStepReadsAsOneSetAfresh) {
  const TDecisionsCase cases[] = {
      {"a turn on", {100, 329}, {101, 330}},
      {"a turn back", {101, 330}, {100, 329}},
      {"a skipped turn on", {100, 333}, {101, 334}},
      {"ten turns on", {100, 329}, {110, 339}},
      {"ten turns back", {110, 339}, {100, 329}},
      {"the list grows at the start of a race", {1, 40}, {1, 41}},
      {"and shrinks", {1, 41}, {1, 40}},
      {"from one decision", {1, 1}, {1, 30}},
      {"to one", {1, 30}, {1, 1}},
      {"far away", {100, 329}, {600, 829}},
      {"a way on, over what is edited line by line", {100, 329}, {200, 429}},
      {"the same turns, one answer another", {100, 329}, {100, 329}, 250},
      {"to none", {100, 329}, {1, 0}},
      {"from none", {1, 0}, {100, 329}},
  };
  for (const TDecisionsCase& c : cases) {
    SCOPED_TRACE(c.what);
    TInspectorForm stepped;
    TInspectorForm fresh;
    stepped.show();
    stepped.Show(Decisions(c.before[0], c.before[1]));
    stepped.Show(Decisions(c.after[0], c.after[1], c.changed));
    fresh.Show(Decisions(c.after[0], c.after[1], c.changed));
    EXPECT_EQ(stepped.DecisionsText()->toPlainText(), fresh.DecisionsText()->toPlainText());
    const QTextCursor cursor = stepped.DecisionsText()->textCursor();
    EXPECT_TRUE(cursor.atBlockStart() && cursor.block() == cursor.document()->lastBlock());
  }
}

// The figures take the height of their lines, as many as there are, whichever way their number
// changes; the status keeps its three lines.
// A brain's long line is read whole in the printed lines, wrapped to their width.
TEST(InspectorPrinted, ALongLineIsWrappedToTheWidth) {
  TInspectorForm inspector;
  TInspection in;
  in.hasRace = true;
  in.hasPrinted = true;
  in.printed = {QString(300, u'x'), QStringLiteral("short")};
  inspector.Show(in);
  inspector.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
  QTextDocument& document = *inspector.PrintedText()->document();
  ASSERT_EQ(document.blockCount(), 2);
  EXPECT_GT(document.firstBlock().layout()->lineCount(), 1);
  EXPECT_EQ(document.lastBlock().layout()->lineCount(), 1);
  EXPECT_EQ(inspector.PrintedText()->horizontalScrollBar()->maximum(), 0);
}

TEST(InspectorFigures, TheFiguresAreAsHighAsTheirLines) {
  TInspectorForm inspector;
  inspector.show();
  TInspection onItsWay = Decisions(1, 10);
  onItsWay.figures.placed = true;
  onItsWay.figures.ant.X = 3;
  onItsWay.figures.ant.Y = 30;
  TInspection faulted = onItsWay;
  faulted.figures.fault = "Crashed at turn 9 in YouAreFacingAWall: gone";
  const int status = inspector.StatusLabel()->height();
  TInspection none;
  for (const TInspection* in : {&onItsWay, &faulted, &none, &faulted, &onItsWay}) {
    inspector.Show(*in);
    inspector.layout()->activate();
    const QLabel& figures = *inspector.FiguresLabel();
    EXPECT_EQ(figures.height(), figures.sizeHint().height()) << figures.text().toStdString();
    EXPECT_EQ(inspector.StatusLabel()->height(), status);
  }
}

struct TWanderingLineup {
  TWanderers wanderers{5, 5};
};

class WanderingViewsTest : public TWanderingLineup, public ViewsTest {
 protected:
  WanderingViewsTest() : ViewsTest(wanderers.Pointers()) {}

  // The board, with and without trails, and the counter, as the window shows them now.
  struct TShown {
    QImage plain;
    QImage trailed;
    QString count;
  };
  TShown Now() {
    TShown now;
    now.plain = form.ShownBoard();
    form.ShowTrailsClick();
    now.trailed = form.ShownBoard();
    form.ShowTrailsClick();
    now.count = form.CallCount()->text();
    return now;
  }
  void ExpectShows(const TShown& shown, const std::string& where) {
    EXPECT_EQ(form.CallCount()->text(), shown.count) << where;
    EXPECT_TRUE(form.ShownBoard() == shown.plain) << where;
    form.ShowTrailsClick();
    EXPECT_TRUE(form.ShownBoard() == shown.trailed) << where;
    form.ShowTrailsClick();
  }
};

// The history shows turn 0, turn k and the last turn exactly as the window showed them live, and
// while it does, the race takes no turn: ticks, Run and Single Step wait, and the controls keep
// their states.
TEST_F(WanderingViewsTest, EarlierTurnsLookAsTheyDidLiveAndTheRaceWaitsMeanwhile) {
  Click(TControl::GenerateButton);
  PlaceAll();
  const TShown start = Now();
  const int k = 137;
  const int last = TRaceHistory::CheckpointEvery + 61;
  Step(k);
  const TShown atK = Now();
  Step(last - k);
  const TShown atEnd = Now();
  ASSERT_EQ(form.CallCount()->text(), QString::number(last));
  const std::string states = States();

  form.InspectAntClick(1);
  QSlider& slider = *form.Inspector().Slider();
  EXPECT_EQ(slider.maximum(), last);
  form.Inspector().HomeButton()->click();
  ExpectShows(start, "turn 0");
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Past);
  slider.setValue(k);
  ExpectShows(atK, "turn k");
  form.Inspector().EndButton()->click();
  ExpectShows(atEnd, "the last turn");
  form.Inspector().BackButton()->click();
  EXPECT_EQ(form.Board().ShownTurn(), last - 1);
  form.Inspector().ForwardButton()->click();
  EXPECT_EQ(form.Board().ShownTurn(), last);
  slider.setValue(k);
  QTest::keyClick(&slider, Qt::Key_Home);
  EXPECT_EQ(form.Board().ShownTurn(), 0);
  QTest::keyClick(&slider, Qt::Key_End);
  EXPECT_EQ(form.Board().ShownTurn(), last);
  // A drag asks for the turn it is at once the events before it are through, or when let go.
  slider.setSliderDown(true);
  slider.setValue(1);
  slider.setValue(k);
  EXPECT_EQ(form.Board().ShownTurn(), last);
  form.Inspector().AskPendingTurn();
  ExpectShows(atK, "turn k, dragged to");
  slider.setValue(2);
  EXPECT_EQ(form.Board().ShownTurn(), k);
  slider.setSliderDown(false);
  EXPECT_EQ(form.Board().ShownTurn(), 2);
  slider.setValue(k);

  // The past holds the race.
  Click(TControl::StepButton);
  form.Timer1Timer();
  EXPECT_EQ(form.Race().CallCount(), std::to_string(last));
  EXPECT_EQ(form.CallCount()->text(), QString::number(k));
  ExpectShows(atK, "turn k after a step that waited");
  EXPECT_TRUE(Status().contains("Run and Single Step take no turn until you press Live"))
      << Status().toStdString();
  EXPECT_EQ(States(), states);

  form.Inspector().LiveButton()->click();
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Live);
  ExpectShows(atEnd, "live");
  EXPECT_EQ(States(), states);
  Click(TControl::StepButton);
  EXPECT_EQ(form.CallCount()->text(), QString::number(last + 1));

  // Closing the inspector leaves no board in the past.
  form.Inspector().HomeButton()->click();
  ASSERT_EQ(form.Board().View(), TBoardViewModel::TView::Past);
  form.Inspector().close();
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Live);
  EXPECT_EQ(form.CallCount()->text(), QString::number(last + 1));
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
}

// A headless race of the same brains on the same maze, written as a record and opened in the
// window, is the board the window showed live, turn for turn, with and without trails; it plays
// back at the run speeds, and the race controls return the window to its own race.
TEST_F(WanderingViewsTest, ARecordOpensAsTheBoardTheWindowShowedLive) {
  Click(TControl::GenerateButton);
  PlaceAll();
  const TShown start = Now();
  const int k = 200;
  const int last = TRaceHistory::CheckpointEvery + 40;
  Step(k);
  const TShown atK = Now();
  Step(last - k);
  const TShown atEnd = Now();
  const std::string names = Names();

  TWanderers again(5, 5);
  TRaceRecord record;
  record.race = 9;
  record.maze = "seed:9";
  record.grid = form.Maze().Grid();
  for (int slot = 1; slot <= SlotCount; ++slot)
    record.files[static_cast<std::size_t>(slot - 1)] = "lineup/" + BrainFileName(slot);
  TMaze maze;
  maze.Replace(record.grid);
  TNullRaceWindow window;
  TRace race(maze, NullAntPainter(), again.Pointers(), window);
  TRaceRecorder recorder(record);
  race.SetObserver(&recorder);
  ASSERT_EQ(RunRace(race, last), last);
  const std::string path = (folder / RaceRecordFileName(9)).string();
  WriteRaceRecord(record, path);

  // Another race goes on in the window meanwhile; the record must not mix with it.
  Click(TControl::RestartButton);
  PlaceAll();
  Step(3);
  const std::string states = States();

  ASSERT_TRUE(form.OpenRaceRecord(path)) << dialogs.errors.front().toStdString();
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Record);
  EXPECT_EQ(Names(), names);
  ExpectShows(start, "the record's turn 0");
  form.ShowTurn(k);
  ExpectShows(atK, "the record's turn k");
  form.ShowTurn(last);
  ExpectShows(atEnd, "the record's last turn");
  EXPECT_TRUE(Figures().contains("File: lineup/Black.so")) << Figures().toStdString();
  EXPECT_TRUE(Status().contains("race-9.skrace")) << Status().toStdString();
  EXPECT_EQ(States(), states);
  Click(TControl::StepButton);  // a race control: back to the window's own race, which steps
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Live);
  EXPECT_EQ(form.CallCount()->text(), "4");

  // Play: from turn 0 when the last turn is shown, a turn per tick at the speed chosen.
  ASSERT_TRUE(form.OpenRaceRecord(path));
  form.ShowTurn(last);
  const std::pair<int, int> speeds[] = {{0, 50}, {1, 150}, {2, 600}};
  for (auto [index, interval] : speeds) {
    form.Inspector().SpeedBox()->setCurrentIndex(index);
    form.Inspector().PlayButton()->click();
    EXPECT_TRUE(form.Board().Playing());
    EXPECT_EQ(form.PlayTimer().Interval(), interval);
    form.Inspector().PlayButton()->click();
    EXPECT_FALSE(form.Board().Playing());
  }
  form.Inspector().SpeedBox()->setCurrentIndex(0);
  form.ShowTurn(last - 3);
  form.Play(true);
  EXPECT_EQ(form.Inspector().PlayButton()->text(), "Pause");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Board().Playing(); }, 2000));
  EXPECT_EQ(form.Board().ShownTurn(), last);
  ExpectShows(atEnd, "the end of the playback");

  Click(TControl::GenerateButton);
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Live);
  EXPECT_FALSE(form.PastBox().isVisibleTo(form.MazePanel()));
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
}

// "Save Maze" saves the maze on the board: a record's while one is shown, the window's own after.
TEST_F(WanderingViewsTest, SaveMazeSavesTheMazeTheBoardShows) {
  Click(TControl::GenerateButton);
  PlaceAll();
  TRaceRecord record;
  record.grid = form.Maze().Grid();
  record.names = {"a", "b", "c", "d", "e", "f"};
  record.turns.assign(12, {'L', 'L', 'L', 'L', 'L', 'L'});
  const std::string path = (folder / "recorded.skrace").string();
  WriteRaceRecord(record, path);
  Click(TControl::GenerateButton);  // another maze for the window's own race
  PlaceAll();
  ASSERT_NE(form.Maze().Grid(), record.grid);
  const TWallGrid own = form.Maze().Grid();

  ASSERT_TRUE(form.OpenRaceRecord(path));
  form.ShowTurn(5);
  dialogs.saveAnswer = QString::fromStdString((folder / "shown.MAZ").string());
  form.SaveButtonClick();
  EXPECT_EQ(ReadMazeFile((folder / "shown.MAZ").string()), record.grid);
  EXPECT_EQ(form.Board().View(), TBoardViewModel::TView::Record);  // the record stays on the board
  EXPECT_EQ(form.Board().ShownTurn(), 5);

  form.ShowLive();
  dialogs.saveAnswer = QString::fromStdString((folder / "own.MAZ").string());
  form.SaveButtonClick();
  EXPECT_EQ(ReadMazeFile((folder / "own.MAZ").string()), own);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
}

// A record that cannot be read gives the standard error box and changes nothing: not the live
// board, nor a record already open; nor does a cancelled maze dialog.
TEST_F(WanderingViewsTest, BadRecordsAreRefusedWithTheErrorBoxAndChangeNothing) {
  Click(TControl::GenerateButton);
  PlaceAll();
  Step(30);
  TRaceRecord record;
  record.grid = form.Maze().Grid();
  record.names = {"a", "b", "c", "d", "e", "f"};
  record.turns.assign(12, {'L', 'L', 'L', 'L', 'L', 'L'});
  const std::string good = FormatRaceRecord(record);
  const auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const std::string goodPath = write("good.skrace", good);
  std::string shortRow = good;
  std::size_t row2 = 0;  // line 21
  for (int line = 1; line < 21; ++line) row2 = good.find('\n', row2) + 1;
  shortRow.erase(row2 + 1, 1);  // row 2 loses a block
  const std::pair<std::string, std::string> bad[] = {
      {write("truncated.skrace", good.substr(0, good.size() - 20)), "line 70: the record ends"},
      {write("version.skrace", "skitterun race record 7" + good.substr(good.find('\n'))),
       "line 1: the record is in version 7"},
      {write("short-row.skrace", shortRow), "line 21: maze row 2 has 39 blocks"},
  };
  const auto check = [&](const std::string& when) {
    const std::string states = States();
    const std::string names = Names();
    const QImage shown = form.ShownBoard();
    const QString count = form.CallCount()->text();
    const TBoardViewModel::TView view = form.Board().View();
    for (const auto& [path, says] : bad) {
      dialogs.errors.clear();
      EXPECT_FALSE(form.OpenRaceRecord(path)) << path;
      ASSERT_EQ(dialogs.errors.size(), 1u) << path;
      EXPECT_TRUE(dialogs.errors[0].startsWith(
          QString::fromStdString("Cannot read race record \"" + path + "\": " + says)))
          << dialogs.errors[0].toStdString();
      EXPECT_EQ(States(), states) << when;
      EXPECT_EQ(Names(), names) << when;
      EXPECT_EQ(form.ShownBoard(), shown) << when;
      EXPECT_EQ(form.CallCount()->text(), count) << when;
      EXPECT_EQ(form.Board().View(), view) << when;
    }
    // Nor does a Load or Save Maze dialog that is cancelled.
    dialogs.openAnswer.reset();
    dialogs.saveAnswer.reset();
    for (const TControl button : {TControl::LoadButton, TControl::SaveButton}) {
      Click(button);
      EXPECT_EQ(form.Board().View(), view) << when;
      EXPECT_EQ(form.ShownBoard(), shown) << when;
      EXPECT_EQ(Names(), names) << when;
    }
  };
  check("live");
  ASSERT_TRUE(form.OpenRaceRecord(goodPath));
  form.ShowTurn(5);
  check("a record open");
  EXPECT_EQ(form.Board().ShownTurn(), 5);
  EXPECT_EQ(form.BrainFile(3)->text(), "c");
}

}  // namespace
}  // namespace skitterun
