// The window with its brains in hosts: a brain's fault ends the turn at its step and is reported,
// the slot sits out the rest of the race, the window carries on, and the next placement reaches the
// slot's fresh host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "maze/maze_file.h"
#include "support/brain_folder.h"
#include "support/scripted_dialogs.h"
#include "ui/board_widgets.h"
#include "ui/face_form.h"
#include "ui/inspector_form.h"

namespace skitterun {
namespace {

using namespace std::chrono_literals;
using namespace test;

// How many pixels of block (x, y) of `board` have `colour`.
int MarkedPixels(const QImage& board, int x, int y, QRgb colour) {
  int marked = 0;
  for (int py = (y - 1) * BlockPixels; py < y * BlockPixels; ++py) {
    for (int px = (x - 1) * BlockPixels; px < x * BlockPixels; ++px)
      marked += (board.pixel(px, py) & 0xFFFFFF) == colour;
  }
  return marked;
}

// Every pixel of the ant on block (x, y) of `plain`, the board without marks, is the same on
// `marked`; and there is an ant.
bool AntShows(const QImage& marked, const QImage& plain, int x, int y) {
  int ant = 0;
  for (int py = (y - 1) * BlockPixels; py < y * BlockPixels; ++py) {
    for (int px = (x - 1) * BlockPixels; px < x * BlockPixels; ++px) {
      const QRgb was = plain.pixel(px, py) & 0xFFFFFF;
      if (was == 0xFFFFFF) continue;
      ++ant;
      if ((marked.pixel(px, py) & 0xFFFFFF) != was) return false;
    }
  }
  return ant > 10;
}

class BrainHostWindowTest : public ::testing::Test {
 protected:
  // Slot 3 races `brain`, the others a brain that always answers. The maze is open, so every ant
  // faces open ground on its first turns.
  void Start(const std::string& brain, int slot = 3) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    folder.FillSlots(TestBrain("Counter"));
    folder.Copy(TestBrain(brain), BrainFileName(slot));
    settings.program = BRAIN_HOST_PROGRAM;
    settings.patience = 50ms;
    lineup = StartBrainHosts({folder.Path()}, settings);
    TBrains brains{};
    for (std::size_t i = 0; i < brains.size(); ++i) brains[i] = lineup[i].get();
    form = std::make_unique<TFaceForm>(brains, dialogs);
    form->SetBrainHosts(&lineup);
    settings.watcher = &form->BrainWatcher();
    settings.turn = [this] { return form->Race().CallCount(); };

    folder.Write("open.MAZ", FormatMaze(TMazeReader().Finish()));  // an empty file, repaired
    dialogs.openAnswer = QString::fromStdString((folder / "open.MAZ").string());
    Click(TControl::LoadButton);
    for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
  }

  ~BrainHostWindowTest() override { TearDownAndReset(); }

  // Closes the window and its hosts; none of their processes may be left.
  void TearDownAndReset() {
    std::vector<pid_t> hosts;
    for (const auto& brain : lineup) {
      if (brain) hosts.push_back(brain->HostPid());
    }
    form.reset();
    for (auto& brain : lineup) brain.reset();
    for (const pid_t host : hosts) {
      for (int i = 0; i < 1000 && kill(-host, 0) == 0; ++i) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(2ms);
      }
      EXPECT_NE(kill(-host, 0), 0) << "host " << host << " outlived the window";
    }
    dialogs = {};
  }

  void Click(TControl c) { QTest::mouseClick(form->Button(c), Qt::LeftButton); }

  std::string States() {
    std::string s;
    for (TControl c :
         {TControl::GenerateButton, TControl::LoadButton, TControl::SaveButton, TControl::RunButton,
          TControl::StopButton, TControl::StepButton, TControl::RestartButton}) {
      s += form->Button(c)->isEnabled() ? '1' : '0';
    }
    return s;
  }

  // Each host's output socket, and none other, is watched: a host started afresh after a fault
  // is heard, and no notifier is left on a socket that is closed.
  std::string UnwatchedHosts() {
    std::vector<int> watched;
    for (const QSocketNotifier* notifier : form->findChildren<QSocketNotifier*>()) {
      if (notifier->isEnabled()) watched.push_back(static_cast<int>(notifier->socket()));
    }
    std::string wrong;
    for (const auto& brain : lineup) {
      const auto found = std::find(watched.begin(), watched.end(), brain->OutputFd());
      if (found == watched.end()) {
        wrong += " slot " + std::to_string(brain->Slot()) + " unwatched";
        continue;
      }
      watched.erase(found);
    }
    for (const int fd : watched) wrong += " fd " + std::to_string(fd) + " watched for nobody";
    return wrong;
  }

  std::array<std::int32_t, SlotCount> Rows() {
    std::array<std::int32_t, SlotCount> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = form->Race().Racers[i].Y;
    return rows;
  }

  TBrainFolder folder;
  THostSettings settings;
  THostedLineup lineup;
  test::TScriptedDialogs dialogs;
  std::unique_ptr<TFaceForm> form;
};

struct TFault {
  const char* brain;
  bool stop;  // the "thinking" box is answered with "Stop Brain"
  std::string message;
  std::string line;  // the inspector's and standard error's
};

TEST_F(BrainHostWindowTest, AFaultEndsTheTurnAtItsStepAndTheWindowCarriesOn) {
  const std::string at = " in YouAreNotFacingAWall at turn 2";
  const std::string line = " at turn 2 in YouAreNotFacingAWall";
  // The other two reset their signal's handler first, which the crash handler places.
  const std::string abortPlace =
      " at misbehaving_brain.c:" + std::to_string(SourceLine("misbehaving_brain.c", "abort();")) +
      " in Misbehave()";
  const TFault faults[] = {
      {"MisbehaveSEGV", false, "crashed" + at + ": Segmentation fault (SIGSEGV).",
       "Crashed" + line + ": Segmentation fault (SIGSEGV)"},
      {"MisbehaveFPE", false, "crashed" + at + ": Floating point exception (SIGFPE).",
       "Crashed" + line + ": Floating point exception (SIGFPE)"},
      {"MisbehaveABORT", false, "crashed" + at + ": Aborted (SIGABRT)" + abortPlace + ".",
       "Crashed" + line + ": Aborted (SIGABRT)" + abortPlace},
      {"MisbehaveEXIT0", false, "exited with status 0" + at + ".", "Exited with status 0" + line},
      {"MisbehaveHANG", true, "was stopped" + at + " after thinking for 0 s.",
       "Was stopped after thinking for 0 s" + line},
  };
  for (const TFault& fault : faults) {
    SCOPED_TRACE(fault.brain);
    TearDownAndReset();
    Start(fault.brain);
    dialogs.stopBrain = fault.stop;
    Click(TControl::StepButton);
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    const std::string before = States();
    EXPECT_EQ(Rows(), (std::array<std::int32_t, SlotCount>{38, 38, 38, 38, 38, 38}));

    Click(TControl::StepButton);  // slot 3's third call misbehaves
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].toStdString(), "The brain of ant #3 (Red.so) " + fault.message);
    EXPECT_TRUE(form->Race().TurnIdle);
    EXPECT_EQ(form->Race().CallCount(), "2");
    EXPECT_EQ(States(), before);
    // Slots 1 and 2 moved, 3 faulted, and 4 to 6 did not get their turn.
    EXPECT_EQ(Rows(), (std::array<std::int32_t, SlotCount>{37, 37, 38, 38, 38, 38}));
    if (fault.stop) {
      ASSERT_EQ(dialogs.slowCalls.size(), 1u);
      EXPECT_EQ(ThinkingText(dialogs.slowCalls[0], dialogs.slowCalls[0].started).toStdString(),
                "Ant #3 (Red.so) has been thinking for 0 s in YouAreNotFacingAWall (turn 2)\u2026");
    }

    EXPECT_EQ(UnwatchedHosts(), "");

    // The inspector says how, as standard error did, after what the brain printed.
    form->InspectAntClick(3);
    TInspectorForm& inspector = form->Inspector();
    EXPECT_TRUE(
        inspector.FiguresLabel()->text().contains(QString::fromStdString(fault.line + "\n")))
        << inspector.FiguresLabel()->text().toStdString();
    // A placed crash keeps its first frames there, innermost first (abort's own before the
    // brain's).
    const std::string frame =
        " misbehaving_brain.c:" + std::to_string(SourceLine("misbehaving_brain.c", "abort();")) +
        " in Misbehave() (Red.so+0x";
    EXPECT_EQ(inspector.FiguresLabel()->text().contains(QString::fromStdString(frame)),
              fault.brain == std::string("MisbehaveABORT"))
        << inspector.FiguresLabel()->text().toStdString();
    EXPECT_TRUE(inspector.PrintedText()->toPlainText().endsWith(QString::fromStdString(fault.line)))
        << inspector.PrintedText()->toPlainText().toStdString();
    inspector.close();

    Click(TControl::StepButton);  // slot 3 sits out the race where it stood
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(Rows(), (std::array<std::int32_t, SlotCount>{36, 36, 38, 37, 37, 37}));
    EXPECT_TRUE(form->Race().Retired[2]);

    // The fresh host races again from the placement: Reset, and the same race as before.
    Click(TControl::RestartButton);
    for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
    EXPECT_FALSE(form->Race().Retired[2]);
    Click(TControl::StepButton);
    EXPECT_EQ(dialogs.errors.size(), 1u);
    Click(TControl::StepButton);
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(dialogs.errors[1], dialogs.errors[0]);
    EXPECT_EQ(Rows(), (std::array<std::int32_t, SlotCount>{37, 37, 38, 38, 38, 38}));
  }
}

// The race ends when every ant still racing is home: here none comes home, and the race is over
// at the sixth fault, the window's controls as at the sixth arrival.
TEST_F(BrainHostWindowTest, TheRaceIsOverWhenNoAntIsStillRacing) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  folder.FillSlots(TestBrain("MisbehaveSEGV"));
  settings.program = BRAIN_HOST_PROGRAM;
  lineup = StartBrainHosts({folder.Path()}, settings);
  TBrains brains{};
  for (std::size_t i = 0; i < brains.size(); ++i) brains[i] = lineup[i].get();
  form = std::make_unique<TFaceForm>(brains, dialogs);
  form->SetBrainHosts(&lineup);
  settings.turn = [this] { return form->Race().CallCount(); };
  folder.Write("open.MAZ", FormatMaze(TMazeReader().Finish()));
  dialogs.openAnswer = QString::fromStdString((folder / "open.MAZ").string());
  Click(TControl::LoadButton);
  for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
  // Each brain fails in its second turn, and each turn ends at a fault: turn 2 at slot 1's, turn 3
  // at slot 2's, and so on. A click on Single Step once the race is over does nothing.
  for (int i = 0; i < 10; ++i) Click(TControl::StepButton);
  EXPECT_EQ(form->Race().Done(), SlotCount);
  EXPECT_EQ(form->Race().CallCount(), "7");
  EXPECT_EQ(dialogs.errors.size(), static_cast<std::size_t>(SlotCount));
  EXPECT_EQ(form->RunSpeed, 0);
  EXPECT_EQ(States(), "1110001");  // as after the sixth arrival
  EXPECT_EQ(form->Race().WinnerCount, 0);
}

TEST_F(BrainHostWindowTest, AThrownExceptionIsReportedWithItsText) {
  Start("Thrower");
  Click(TControl::StepButton);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].toStdString(),
            "The brain of ant #3 (Red.so) threw an exception in YouAreNotFacingAWall at turn 1: it "
            "threw an exception that is not a std::exception.");
}

TEST_F(BrainHostWindowTest, ASlowBrainIsWaitedForAndTheTurnGoesOn) {
  Start("MisbehaveSLOW");
  Click(TControl::StepButton);
  Click(TControl::StepButton);  // slot 3 thinks for 400 ms
  EXPECT_TRUE(dialogs.errors.empty());
  ASSERT_EQ(dialogs.slowCalls.size(), 1u);
  EXPECT_EQ(dialogs.slowCalls[0].turn, "2");
  EXPECT_EQ(Rows(), (std::array<std::int32_t, SlotCount>{37, 37, 37, 37, 37, 37}));
}

// What a brain prints reaches its own slot in the inspector, line by line, beside its host's file.
TEST_F(BrainHostWindowTest, TheInspectorShowsTheLinesItsBrainPrinted) {
  Start("MisbehavePRINT");
  Click(TControl::StepButton);
  Click(TControl::StepButton);
  form->InspectAntClick(3);
  TInspectorForm& inspector = form->Inspector();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return inspector.PrintedText()->toPlainText().contains("err 1"); }, 5000))
      << inspector.PrintedText()->toPlainText().toStdString();
  const QStringList lines = inspector.PrintedText()->toPlainText().split(u'\n');
  EXPECT_LT(lines.indexOf("err 0"), lines.indexOf("err 1"));
  EXPECT_TRUE(inspector.FiguresLabel()->text().contains(
      QString::fromStdString("File: " + (folder / "Red.so").string() + "\n")))
      << inspector.FiguresLabel()->text().toStdString();
  inspector.SlotBox()->setCurrentIndex(1);  // the counters print nothing
  EXPECT_EQ(inspector.PrintedText()->toPlainText(), "");
  inspector.close();
}

// An idle window sleeps: no timer runs between races, and what a brain prints after its reply
// reaches the inspector through the socket's notifier alone.
TEST_F(BrainHostWindowTest, AnIdleWindowRunsNoTimerAndStillHearsItsBrains) {
  Start("MisbehavePRINT");
  const auto running = [this] {
    QStringList active;
    for (const QTimer* timer : form->findChildren<QTimer*>()) {
      if (timer->isActive()) active += timer->objectName() + QString::number(timer->interval());
    }
    return active;
  };
  EXPECT_EQ(running(), QStringList{});
  EXPECT_EQ(UnwatchedHosts(), "");
  form->InspectAntClick(3);
  TInspectorForm& inspector = form->Inspector();
  Click(TControl::StepButton);  // "out 1" and "err 1" are flushed after the reply
  EXPECT_EQ(running(), QStringList{});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return inspector.PrintedText()->toPlainText().contains("err 1"); }, 5000))
      << inspector.PrintedText()->toPlainText().toStdString();
  EXPECT_EQ(inspector.PrintedText()->toPlainText().split(u'\n'),
            (QStringList{"out 0", "err 0", "out 1", "err 1"}));
  EXPECT_EQ(running(), QStringList{});
  inspector.close();
}

TEST_F(BrainHostWindowTest, ARebuiltSlotFileIsBoundAfreshAtStartOver) {
  Start("Counter");
  Click(TControl::StepButton);
  folder.Copy(TestBrain("MisbehavePRINT"), "new.so");
  std::filesystem::rename(folder / "new.so", folder / "Red.so");
  Click(TControl::RestartButton);
  for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(form->BrainFile(3)->text(), QStringLiteral("Misbehaver"));
  EXPECT_EQ(form->BrainFile(2)->text(), QString::fromUtf8("Z\xC3\xA4hler 1"));

  // A rebuild that is no library: the error box names it and the slot keeps its brain.
  Click(TControl::StepButton);
  folder.Write("bad.so", "not a library");
  std::filesystem::rename(folder / "bad.so", folder / "Red.so");
  Click(TControl::RestartButton);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_TRUE(dialogs.errors[0].startsWith(
      "Red.so changed on disk but could not be bound; slot 3 keeps the brain it had."))
      << dialogs.errors[0].toStdString();
  for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
  EXPECT_EQ(form->BrainFile(3)->text(), QStringLiteral("Misbehaver"));
}

// The inspected brain's canvas over the board: its own (0, 0) is its start block, so the same brain
// draws one block further East from each slot than from the one before. Marks made in a turn show
// after it.
TEST_F(BrainHostWindowTest, TheInspectedBrainsMarksShowFromItsOwnStartBlock) {
  const auto markedAt = [this](int x, int y) {  // the block's pixels in the mark's colour
    return MarkedPixels(form->ShownBoard(), x, y, 0x00FFFF);
  };
  for (int slot = 1; slot <= SlotCount; ++slot) {
    SCOPED_TRACE(slot);
    TearDownAndReset();
    Start("Painter", slot);
    const int startX = 2 + slot - 1;
    form->InspectAntClick(slot);
    EXPECT_FALSE(form->Inspector().MarksBox()->isChecked());  // off until asked for
    EXPECT_EQ(markedAt(startX, 39), 0);
    form->Inspector().MarksBox()->setChecked(true);
    EXPECT_GT(markedAt(startX, 39), 0);  // the mark Reset made, at its own (0, 0)
    // The edge of the block stays the board's, and the ant on it lies over the mark.
    EXPECT_NE(form->ShownBoard().pixel((startX - 1) * BlockPixels, 38 * BlockPixels) & 0xFFFFFF,
              0x00FFFFu);
    EXPECT_TRUE(AntShows(form->ShownBoard(), form->MazeBox().Pixels(), startX, 39));

    Click(TControl::StepButton);  // open ground ahead: a log line, no mark
    EXPECT_TRUE(form->Inspector().PrintedText()->toPlainText().contains("open"));
    EXPECT_EQ(form->Board().Canvas(slot).Marks().size(), 1u);

    // Another slot's canvas is its own; the marks follow the selector.
    form->InspectAntClick(slot == 1 ? 2 : 1);
    EXPECT_EQ(markedAt(startX, 39), 0);
    form->InspectAntClick(slot);
    EXPECT_EQ(markedAt(startX, 39), 36);  // the ant has moved on: the mark whole
    form->Inspector().MarksBox()->setChecked(false);
    EXPECT_EQ(markedAt(startX, 39), 0);
  }
}

// A brain drawing past the caps: its texts arrive cut, its flood whole up to the cap, the line
// about the caps is printed once, and no reply is taken for a malformed one.
TEST_F(BrainHostWindowTest, AFloodOfMarksArrivesUpToTheCapsAndIsSaidOnce) {
  Start("Flooder", 3);
  for (int i = 0; i < 3; ++i) Click(TControl::StepButton);
  EXPECT_TRUE(dialogs.errors.empty());
  const TCanvasPicture& canvas = form->Board().Canvas(3);
  EXPECT_EQ(canvas.Texts(), (std::map<TCanvasPicture::TBlock, std::string>{
                                {{0, 0}, "xxx"},
                                {{1, 0}, "\xC3\xA4\xC3\xA4\xC3\xA4"},
                                {{2, 0}, "\xF0\x9F\x90\x9C\xF0\x9F\x90\x9C\xF0\x9F\x90\x9C"}}));
  EXPECT_EQ(canvas.Marks().size(), 79u);  // x -39 .. 39 of row 0
  form->InspectAntClick(3);
  const QStringList lines = form->Inspector().PrintedText()->toPlainText().split(u'\n');
  EXPECT_EQ(lines.count(QStringLiteral("The canvas keeps 10000 operations a call and 1000000 a "
                                       "race: what this brain draws past them is dropped.")),
            1)
      << lines.join(u'\n').toStdString();
  form->Inspector().close();
}

// Looking back, the marks are those of the turn shown: at turn 0, the one Reset made.
TEST_F(BrainHostWindowTest, MarksLookedBackOnAreThoseOfTheTurnShown) {
  Start("Painter", 2);
  form->InspectAntClick(2);
  form->Inspector().MarksBox()->setChecked(true);
  for (int i = 0; i < 3; ++i) Click(TControl::StepButton);
  form->ShowTurn(0);
  const QImage past = form->ShownBoard();
  EXPECT_GT(MarkedPixels(past, 3, 39, 0x00FFFF), 0);
  form->Inspector().MarksBox()->setChecked(false);  // the past board is drawn again without them
  EXPECT_EQ(MarkedPixels(form->ShownBoard(), 3, 39, 0x00FFFF), 0);
  EXPECT_TRUE(AntShows(past, form->ShownBoard(), 3, 39));  // under the ant, as live
  form->ShowLive();
}

// A brain that never clears its canvas keeps its marks from race to race, but the board shows the
// marks of the race it shows: the live board after Start Over is the same board looked back on.
TEST_F(BrainHostWindowTest, AfterStartOverTheLiveMarksAreThoseALookBackShows) {
  Start("LastingPainter", 2);
  form->InspectAntClick(2);
  form->Inspector().MarksBox()->setChecked(true);
  for (int turn = 0; turn < 40; ++turn) Click(TControl::StepButton);  // north to the wall
  ASSERT_EQ(form->Board().Canvas(2).Marks().size(), 2u);  // its start block, and (1, 1) at the wall
  EXPECT_GT(MarkedPixels(form->ShownBoard(), 4, 38, 0x00FF00), 0);

  Click(TControl::RestartButton);
  for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
  Click(TControl::StepButton);
  const QImage live = form->ShownBoard();
  EXPECT_EQ(MarkedPixels(live, 4, 38, 0x00FF00), 0);
  form->ShowTurn(form->Board().Source().Turns());
  EXPECT_TRUE(form->ShownBoard() == live);
  form->ShowLive();
  EXPECT_TRUE(dialogs.errors.empty());
}

// What the brain printed in one race stays, and a line sets the next race's lines apart from it,
// after every line the last race printed.
TEST_F(BrainHostWindowTest, ThePrintedLinesOfEachRaceAreSetApart) {
  Start("MisbehavePRINT");  // "out n" and "err n" at its n-th call, from 0: Reset was call 0
  Click(TControl::StepButton);
  Click(TControl::StepButton);
  form->InspectAntClick(3);
  Click(TControl::RestartButton);  // what call 2 printed is still in the pipe
  for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
  Click(TControl::GenerateButton);
  for (int i = 0; i < SlotCount; ++i) form->RandomizeTimerTimer();
  QPlainTextEdit& printed = *form->Inspector().PrintedText();
  ASSERT_TRUE(QTest::qWaitFor([&] { return printed.toPlainText().contains("err 4"); }, 5000))
      << printed.toPlainText().toStdString();
  const QStringList lines = printed.toPlainText().split(u'\n');
  // Named as the runner names the maze: its file, or the seed it was generated from.
  const QString generated = QString::fromStdString(form->MazeName());
  EXPECT_TRUE(generated.startsWith("seed:")) << generated.toStdString();
  EXPECT_EQ(lines, (QStringList{"out 0", "err 0", "out 1", "err 1", "out 2", "err 2",
                                "\u2014 race on maze open.MAZ \u2014", "out 3", "err 3",
                                "\u2014 race on maze " + generated + " \u2014", "out 4", "err 4"}));
  form->Inspector().SlotBox()->setCurrentIndex(0);  // a brain that printed nothing has no line
  EXPECT_EQ(printed.toPlainText(), "");
  form->Inspector().close();
}

// Starts the program beside its brains, waits for Red's fault on its standard error, then sends it
// `stop`.
void RunTheWindowAndStopIt(int stop) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // what the window would leave behind would come here
  TBrainFolder folder;
  // The program finds its host and its brains beside it.
  folder.Copy(SKITTERUN_PROGRAM, "skitterun");
  folder.Copy(BRAIN_HOST_PROGRAM, "skitterun-brain-host");
  std::filesystem::permissions(folder / "skitterun", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::permissions(folder / "skitterun-brain-host", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  folder.FillSlots(TestBrain("Counter"));
  folder.Copy(TestBrain("Signaller4"), "Red.so");
  const std::string pidFile = (folder / "daemon.pid").string();

  int errors[2];
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  const std::string program = (folder / "skitterun").string();
  const pid_t window = fork();
  if (window == 0) {
    dup2(errors[1], STDERR_FILENO);
    setenv("SKITTERUN_TEST_PID_FILE", pidFile.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errors[1]);
  const TFd said(errors[0]);
  const std::string fault =
      "skitterun: The brain of ant #3 (Red.so) sent the window Terminated (SIGTERM) at turn 0; the "
      "window does not stop for a brain.";
  std::string text;
  while (text.find(fault) == std::string::npos) {
    pollfd polled{said.get(), POLLIN, 0};
    ASSERT_EQ(poll(&polled, 1, 30000), 1) << text;
    char chunk[4096];
    const ssize_t got = read(said.get(), chunk, sizeof chunk);
    ASSERT_GT(got, 0) << text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  int daemon = 0;
  std::ifstream(pidFile) >> daemon;
  ASSERT_GT(daemon, 0);
  EXPECT_EQ(kill(daemon, 0), 0) << "the daemon runs";
  EXPECT_EQ(waitpid(window, nullptr, WNOHANG), 0) << "the window carries on";

  kill(window, stop);
  int status = 0;
  ASSERT_EQ(waitpid(window, &status, 0), window);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(kill(daemon, 0) != 0 && errno == ESRCH) << "the daemon outlived the window";
  EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{}) << "handed over as the window ended";
}

// The program itself, offscreen: Red's brain starts a daemon and sends the window SIGTERM as it
// loads, which is its fault and ends nothing; then SIGTERM, SIGINT or SIGHUP from here ends the
// window as Exit does, and nothing a brain started is left.
TEST(BrainHostWindowProgram, AStopSignalEndsTheWindowWithAllABrainStartedButABrainsDoesNot) {
  for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(stop);
    RunTheWindowAndStopIt(stop);
  }
}

}  // namespace
}  // namespace skitterun
