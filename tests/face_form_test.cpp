/*
 * Drives the main window, TFaceForm, with scripted brains and dialogs and checks its controls,
 * timers, labels and board. A typical test generates a maze, ends the placement by calling the
 * timer's handler through PlaceAll, and then steps or runs the race by clicking buttons, so real
 * time passes only where a test waits for it. The form works on the fixture's own brains and
 * dialogs, so a test can change their answers between two clicks. Geometry, scaling, tab order and
 * the help window are checked on the same form.
 */
#include "ui/face_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "maze/maze_file.h"
#include "support/race_doubles.h"
#include "support/scripted_dialogs.h"
#include "ui/board_widgets.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/help_form.h"

namespace skitterun {
namespace {

using namespace test;

class FaceFormTest : public ::testing::Test {
 protected:
  FaceFormTest() {
    for (int i = 0; i < 6; ++i) brains[i].name = "Ant " + std::to_string(i + 1);
    char pattern[] = "/tmp/skitterun-face-XXXXXX";
    // mkdtemp replaces the X's in pattern itself and returns a pointer to it, so dir takes its
    // copy before the array goes out of scope.
    dir = ::mkdtemp(pattern);
  }
  ~FaceFormTest() override { std::filesystem::remove_all(dir); }

  static TBrains PointersTo(std::array<TScriptedBrain, 6>& b) {
    TBrains p;
    for (int i = 0; i < 6; ++i) p[i] = &b[i];
    return p;
  }

  // Places the six ants without waiting for the placement timer: each call of its handler places
  // one, and the sixth ends the placement and turns the timer off.
  void PlaceAll() {
    for (int i = 0; i < 6; ++i) form.RandomizeTimerTimer();
  }

  // Enabled states of Generate, Load, Save, Run, Stop, Step, Restart, then the turn and placement
  // timers, as a string of 0 and 1.
  std::string States() {
    // For example, "1111010 00" is a race ready to start: Generate, Load, Save, Run and Step are
    // enabled, Stop and Restart are not, and neither timer runs.
    std::string s;
    for (TControl c :
         {TControl::GenerateButton, TControl::LoadButton, TControl::SaveButton, TControl::RunButton,
          TControl::StopButton, TControl::StepButton, TControl::RestartButton}) {
      s += form.Button(c)->isEnabled() ? '1' : '0';
    }
    s += ' ';
    s += form.TurnTimer().Enabled() ? '1' : '0';
    s += form.PlacementTimer().Enabled() ? '1' : '0';
    return s;
  }

  // Goes through the button's mouse events and not its handler, so a click on a disabled button
  // does nothing.
  void Click(TControl c) { QTest::mouseClick(form.Button(c), Qt::LeftButton); }

  // Declared before form, which refers to the brains and dialogs: members are built in this order
  // and destroyed in reverse, so both exist for as long as the form does.
  std::array<TScriptedBrain, 6> brains;
  TScriptedDialogs dialogs;
  TFaceForm form{PointersTo(brains), dialogs};
  std::string dir;
};

TEST_F(FaceFormTest, ControlStatesFollowTheRace) {
  // Columns: Generate Load Save Run Stop Step Restart, then turn timer and placement timer.
  struct TStep {
    const char* event;
    std::function<void()> act;
    const char* expected;
  };
  const std::string saved = dir + "/saved.MAZ";
  // The rows are one continuous session: each starts from the state the previous one left, so
  // adding, removing or moving a row changes what the later ones see.
  const std::vector<TStep> steps = {
      {"start-up", [] {}, "1100000 00"},
      {"Generate Maze", [&] { Click(TControl::GenerateButton); }, "0000000 01"},
      {"five placements",
       [&] {
         for (int i = 0; i < 5; ++i) form.RandomizeTimerTimer();
       },
       "0000000 01"},
      {"sixth placement", [&] { form.RandomizeTimerTimer(); }, "1111010 00"},
      {"Run", [&] { Click(TControl::RunButton); }, "0000100 10"},
      {"Stop", [&] { Click(TControl::StopButton); }, "1111011 00"},
      {"Single Step", [&] { Click(TControl::StepButton); }, "1111011 00"},
      {"Start Over", [&] { Click(TControl::RestartButton); }, "1111010 01"},
      {"Run during the placement", [&] { Click(TControl::RunButton); }, "0000100 11"},
      {"placement ends while running", [&] { PlaceAll(); }, "1111110 10"},
      {"Stop", [&] { Click(TControl::StopButton); }, "1111011 00"},
      {"Save Maze",
       [&] {
         dialogs.saveAnswer = QString::fromStdString(saved);
         Click(TControl::SaveButton);
       },
       "1111011 00"},
      {"Load Maze",
       [&] {
         dialogs.openAnswer = QString::fromStdString(saved);
         Click(TControl::LoadButton);
       },
       "0000000 01"},
      {"sixth placement after the load", [&] { PlaceAll(); }, "1111010 00"},
      {"race over",
       [&] {
         // North lowers Y, so one step takes each ant from (39, 2) to (39, 1), and a single turn
         // ends the race for all six.
         for (TAnt& ant : form.Race().Racers) {
           ant.X = 39;
           ant.Y = 2;
           ant.Direction = TDirection::North;
         }
         for (auto& b : brains) b.answers = {'A'};
         Click(TControl::StepButton);
       },
       "1110001 00"},
  };
  for (const TStep& step : steps) {
    step.act();
    EXPECT_EQ(States(), step.expected) << step.event;
  }
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
  // Single Step was clicked twice in this session, but the count began again in between.
  EXPECT_EQ(form.CallCount()->text(), "1");
  EXPECT_EQ(form.BrainFile(4)->text(), "Ant 4");
}

TEST_F(FaceFormTest, RunSpeedSetsTheTurnTimerAndChangesWhileRunningOnly) {
  Click(TControl::GenerateButton);
  PlaceAll();
  Click(TControl::RunButton);  // "Fast" is selected at start-up
  // Fast, Medium and Slow are 50, 150 and 600 ms per turn, while RunSpeed goes the other way, from
  // 3 for Fast to 1 for Slow.
  EXPECT_EQ(form.TurnTimer().Interval(), 50);
  EXPECT_EQ(form.RunSpeed, 3);
  form.RadioGroup1()->button(1)->click();  // "Medium" while running
  EXPECT_EQ(form.TurnTimer().Interval(), 150);
  EXPECT_TRUE(form.TurnTimer().Enabled());
  Click(TControl::StopButton);
  form.RadioGroup1()->button(2)->click();  // "Slow" while stopped: read by the next Run
  EXPECT_EQ(form.TurnTimer().Interval(), 150);
  EXPECT_FALSE(form.TurnTimer().Enabled());
  Click(TControl::RunButton);
  EXPECT_EQ(form.TurnTimer().Interval(), 600);
  EXPECT_EQ(form.RunSpeed, 1);
}

TEST_F(FaceFormTest, TheTurnTimerDrivesTheRace) {
  Click(TControl::GenerateButton);
  PlaceAll();
  Click(TControl::RunButton);
  QTest::qWait(400);  // about 8 ticks of 50 ms
  const int turns = form.CallCount()->text().toInt();
  // The range is wide because ticks come late on a busy machine. The upper bound still catches a
  // timer that runs far too fast: at 10 ms there would be about 40 turns.
  EXPECT_GE(turns, 3);
  EXPECT_LE(turns, 10);
}

TEST_F(FaceFormTest, DensityStepsStopAtBothEndsAndTheLabelKeepsItsRightEdge) {
  QPushButton* down = form.SpinButton2()->DownButton();
  QPushButton* up = form.SpinButton2()->UpButton();
  const std::pair<QPushButton*, const char*> presses[] = {
      {down, "A Bit Dark"}, {down, "Dark Easy"}, {down, "Dark Silly"},    {down, "Dark Silly"},
      {up, "Dark Easy"},    {up, "A Bit Dark"},  {up, "Optimal Density"}, {up, "A Bit Light"},
      {up, "Light Easy"},   {up, "Light Easy"}};
  // The scale has six levels. The fourth press down and the sixth press up go past its ends and
  // change nothing.
  for (auto [button, label] : presses) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(form.DensityLabel()->text(), label);
    // QRect::right() is the last pixel inside, one less than x + width, so the edge itself is at
    // 87. The label's left side has to move as its text changes length.
    EXPECT_EQ(form.DensityLabel()->geometry().right() + 1, 87) << label;
  }
  EXPECT_EQ(form.Density().DensityWalls(), 0);
}

// Holding an arrow repeats its click from 400 ms after the press, every 100 ms.
TEST_F(FaceFormTest, HoldingTheDownArrowStepsToDarkSillyAndStaysThere) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QPushButton* down = form.SpinButton2()->DownButton();
  QTest::mousePress(down, Qt::LeftButton);
  QTest::qWait(250);
  // No click before the release or 400 ms.
  EXPECT_EQ(form.DensityLabel()->text(), "Optimal Density");
  // This ends about 850 ms after the press, when repeats at 400, 500, 600, 700 and 800 ms have
  // been due. Three steps lead from Optimal Density to Dark Silly, at index -3, so the rest push
  // against the end of the scale.
  QTest::qWait(600);
  QTest::mouseRelease(down, Qt::LeftButton);
  EXPECT_EQ(form.DensityLabel()->text(), "Dark Silly");
  EXPECT_EQ(form.Density().DensityIndex(), -3);
}

TEST_F(FaceFormTest, AFailingLoadShowsTheFileAndTheErrorAndChangesNothing) {
  Click(TControl::GenerateButton);
  PlaceAll();
  Click(TControl::StepButton);
  // The race is one turn in, so a load that reset anything before it failed would show in the
  // states, the grid, the picture or the count.
  const std::string before = States();
  const TWallGrid grid = form.Maze().Grid();
  const QImage picture = form.MazeBox().Pixels().copy();
  // A device would load as an empty maze if it were read.
  const std::pair<std::string, const char*> files[] = {
      {dir + "/missing.MAZ", "No such file or directory"},
      {"/dev/null", "it is not a regular file but a character device"},
  };
  for (const auto& [file, reason] : files) {
    dialogs.errors.clear();
    dialogs.openAnswer = QString::fromStdString(file);
    Click(TControl::LoadButton);
    ASSERT_EQ(dialogs.errors.size(), 1u) << file;
    EXPECT_TRUE(dialogs.errors[0].contains(QString::fromStdString(file)))
        << dialogs.errors[0].toStdString();
    EXPECT_TRUE(dialogs.errors[0].contains(reason)) << dialogs.errors[0].toStdString();
    EXPECT_EQ(States(), before);
    EXPECT_EQ(form.Maze().Grid(), grid);
    EXPECT_EQ(form.MazeBox().Pixels(), picture);
    EXPECT_EQ(form.CallCount()->text(), "1");
  }

  dialogs.openAnswer.reset();  // cancelled: nothing either
  Click(TControl::LoadButton);
  EXPECT_EQ(States(), before);
  // The one error is still the last file's; cancelling adds none.
  EXPECT_EQ(dialogs.errors.size(), 1u);
}

TEST_F(FaceFormTest, ErrorsAndInvalidAnswersReachTheirBoxesAndTheWindowCarriesOn) {
  Click(TControl::GenerateButton);
  PlaceAll();
  // Ants count from 1, so brains[3] is Ant #4. An answer that is no valid move is reported as a
  // message, while an exception out of a brain, as below, goes to the error box.
  brains[3].answers = {'?'};
  Click(TControl::StepButton);
  EXPECT_EQ(dialogs.messages, std::vector<QString>{"Ant #4 reports Error ?"});

  brains[1].onCall = [] { throw std::runtime_error("Maroon.so: brain fault"); };
  Click(TControl::StepButton);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0], "Maroon.so: brain fault");
  brains[1].onCall = nullptr;
  Click(TControl::StepButton);  // the turn guard was released
  // The turn that threw counts too: three clicks, three turns.
  EXPECT_EQ(form.CallCount()->text(), "3");

  dialogs.saveAnswer = QString::fromStdString(dir + "/no/such/folder/x.MAZ");
  Click(TControl::SaveButton);
  ASSERT_EQ(dialogs.errors.size(), 2u);
  EXPECT_TRUE(dialogs.errors[1].contains("x.MAZ"));
}

TEST_F(FaceFormTest, BrainNamesAreShownAsTheyAreNeverAsMarkup) {
  const std::string names[] = {"<b>Bold</b>", "Tom &amp; Jerry", "<font color=red>Red</font>",
                               "<img src=ant.png>", "a < b"};
  for (std::size_t i = 0; i < std::size(names); ++i) brains[i].name = names[i];
  Click(TControl::GenerateButton);
  PlaceAll();
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const QLabel* label = form.BrainFile(static_cast<int>(i) + 1);
    const QString raw = QString::fromStdString(names[i]);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << names[i];
    EXPECT_EQ(label->text(), raw) << names[i];
    // Room for every character, not only for what markup would have left of them.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(raw)) << names[i];
  }
}

TEST_F(FaceFormTest, GeometryCaptionsAndStartUpState) {
  EXPECT_EQ(form.size(), QSize(635, 428));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_TRUE(form.windowTitle().startsWith("Skitterun Brain Laboratory  "));
  const std::tuple<TControl, QRect, const char*> buttons[] = {
      {TControl::GenerateButton, {120, 193, 87, 25}, "Generate Maze"},
      {TControl::LoadButton, {8, 234, 75, 25}, "Load Maze"},
      {TControl::RestartButton, {8, 362, 75, 25}, "Start Over"},
  };
  for (auto [control, geometry, caption] : buttons) {
    EXPECT_EQ(form.Button(control)->geometry(), geometry) << caption;
    EXPECT_EQ(form.Button(control)->text(), caption);
  }
  EXPECT_EQ(form.SpinButton2()->geometry(), QRect(92, 193, 20, 25));
  EXPECT_EQ(form.CallCount()->text(), "0");
  EXPECT_EQ(form.CallCount()->x(), 112);
  EXPECT_EQ(form.DensityLabel()->text(), "Optimal Density");
  EXPECT_EQ(form.MazeBox().pos(), QPoint(5, 5));
  EXPECT_EQ(form.MazeBox().size(), QSize(BoardWidth, BoardImageHeight));
  EXPECT_FALSE(form.MazeBox().TImageSurface::IsVisible());
  EXPECT_TRUE(form.RealTimePaint().TImageSurface::IsVisible());
  for (int slot = 1; slot <= 6; ++slot)
    EXPECT_EQ(form.BrainFile(slot)->text(), QString::number(slot));
  EXPECT_EQ(form.BrainFile(3)->palette().color(QPalette::WindowText), QColor(255, 0, 0));

  const QImage up = ArrowGlyph(true).toImage();
  EXPECT_EQ(up.size(), QSize(9, 6));
  EXPECT_EQ(qAlpha(up.pixel(4, 1)), 255);  // the point of the upward triangle
  EXPECT_EQ(qAlpha(up.pixel(3, 1)), 0);
  EXPECT_EQ(qAlpha(up.pixel(1, 4)), 255);  // its 7-pixel base
  EXPECT_EQ(qAlpha(up.pixel(0, 4)), 0);
}

// The board image is drawn at one pixel per pixel; on a screen of device pixel ratio 2 each of its
// pixels is shown as a 2 x 2 square of the same colour, so the lounge caption stays black on white
// with its descenders inside there too.
TEST_F(FaceFormTest, AtDevicePixelRatioTwoEveryBoardPixelIsASquareOfItsColour) {
  Click(TControl::GenerateButton);
  const QImage& board = form.MazeBox().Pixels();
  QImage screen(2 * BoardWidth, 2 * BoardImageHeight, QImage::Format_RGB32);
  // With a ratio of 2 the painter works in board coordinates on an image twice as wide and high,
  // so one board pixel covers four screen pixels.
  screen.setDevicePixelRatio(2);
  // A pixel that render leaves untouched stays red and so differs from the white or black expected
  // there.
  screen.fill(Qt::red);
  form.MazeBox().render(&screen);
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      // Screen columns 6 and 7 both come from board column 3. ASSERT stops at the first mismatch,
      // where EXPECT would report one for each wrong pixel.
      ASSERT_EQ(screen.pixel(x, y), board.pixel(x / 2, y / 2)) << x << "," << y;
    }
  }
  int black = 0;
  for (int y = 2 * GridPixels; y < screen.height(); ++y) {
    for (int x = 2 * LoungeCaptionX; x < screen.width(); ++x) {
      const QRgb c = screen.pixel(x, y) & 0xFFFFFF;
      ASSERT_TRUE(c == 0xFFFFFF || c == 0) << x << "," << y;
      black += c == 0;
    }
  }
  // Each board pixel is counted four times, so this asks for more than 100 black pixels on the
  // board, which a missing caption would not give.
  EXPECT_GT(black, 400);
}

// The turn counter sits at x = 112 and widens to the right as its number gains digits, always wide
// enough for the whole number.
TEST_F(FaceFormTest, ALongCountGrowsToTheRightFromItsLeftEdge) {
  Click(TControl::GenerateButton);
  PlaceAll();
  for (TAnt& ant : form.Race().Racers) ant.Finished = true;  // a turn only counts
  const QLabel* count = form.CallCount();
  int width = count->width();
  for (int turn = 1; turn <= 10000; ++turn) {
    form.StepButtonClick();
    const QString text = QString::number(turn);
    ASSERT_EQ(count->text(), text);
    ASSERT_EQ(count->x(), 112) << turn;
    ASSERT_GE(count->width(), count->fontMetrics().horizontalAdvance(text)) << turn;
    // True at 10, 100, 1000 and 10000 only. The label must widen at each of these; in between,
    // only the room for the text is checked.
    if (text.size() > QString::number(turn - 1).size()) {
      EXPECT_GT(count->width(), width) << turn;
      width = count->width();
    }
  }
  EXPECT_EQ(count->text(), "10000");
  EXPECT_LT(count->geometry().right(), 218);  // still left of the board's panel
}

TEST_F(FaceFormTest, TabVisitsTheControlsInTheWindowsOrderFromHelp) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.HelpButton());
  for (TControl c : {TControl::SaveButton, TControl::RunButton, TControl::StopButton,
                     TControl::StepButton, TControl::RestartButton}) {
    // Tab passes over disabled widgets, and at start-up only Generate Maze and Load Maze of the
    // seven race buttons are enabled.
    form.Button(c)->setEnabled(true);  // none skipped
  }
  QStringList order;
  // Ten presses make a full round and end on Help, where the focus began. The speed buttons take a
  // single stop, at the selected Fast.
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    order << (b ? b->text() : QStringLiteral("?"));
  }
  EXPECT_EQ(order, (QStringList{"Start Over", "Exit", "Single Step", "Generate Maze", "Save Maze",
                                "Load Maze", "Run", "Stop", "Fast", "Help"}));
}

// Counts the help windows of the whole application, hidden ones included, so one that was closed
// but still exists is counted.
int HelpWindows() {
  int count = 0;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    count += window->objectName() == "HelpForm";
  }
  return count;
}

// Laying out the guide is the dearest part of the start-up, so it waits for the first "Help"; from
// then on there is one help window, which keeps its place in the guide, and it goes with the
// window.
TEST_F(FaceFormTest, TheHelpWindowIsBuiltAtTheFirstHelpOnlyAndKept) {
  EXPECT_EQ(form.HelpForm(), nullptr);
  EXPECT_EQ(HelpWindows(), 0);
  QTest::mouseClick(form.HelpButton(), Qt::LeftButton);
  THelpForm* help = form.HelpForm();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  const QScrollBar* bar = help->findChild<QScrollArea*>("HelpScroller")->verticalScrollBar();
  // Sample Code scrolls the guide and Button5 then hides the window, so the loop below can tell a
  // window that was kept from one built again at the top.
  QTest::mouseClick(help->findChild<QPushButton*>("SampleCode"), Qt::LeftButton);
  QTest::mouseClick(help->findChild<QPushButton*>("Button5"), Qt::LeftButton);
  EXPECT_FALSE(help->isVisible());
  for (int again = 0; again < 2; ++again) {
    QTest::mouseClick(form.HelpButton(), Qt::LeftButton);
    EXPECT_EQ(form.HelpForm(), help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(bar->value(), 3289) << "at Sample Code still";
    EXPECT_EQ(HelpWindows(), 1);
  }
  {
    // Each form has a help window of its own: the second one makes two, and leaving the block
    // destroys it together with its form.
    TFaceForm second(PointersTo(brains), dialogs);
    second.HelpButtonClick();
    EXPECT_EQ(HelpWindows(), 2);
  }
  EXPECT_EQ(HelpWindows(), 1);
}

}  // namespace
}  // namespace skitterun
