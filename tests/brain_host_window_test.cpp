// The window with its brains in hosts: a brain's fault ends the turn at its step and is reported,
// the window carries on, and the next turn reaches the slot's fresh host.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <thread>

#include "maze/maze_file.h"
#include "support/brain_folder.h"
#include "support/scripted_dialogs.h"
#include "ui/face_form.h"
#include "ui/inspector_form.h"

namespace skitterun {
namespace {

using namespace std::chrono_literals;
using testing::TBrainFolder;
using testing::TestBrain;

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

  std::array<std::int32_t, SlotCount> Rows() {
    std::array<std::int32_t, SlotCount> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = form->Race().Racers[i].Y;
    return rows;
  }

  TBrainFolder folder;
  THostSettings settings;
  THostedLineup lineup;
  testing::TScriptedDialogs dialogs;
  std::unique_ptr<TFaceForm> form;
};

struct TFault {
  const char* brain;
  bool stop;  // the "thinking" box is answered with "Stop Brain"
  std::string message;
};

TEST_F(BrainHostWindowTest, AFaultEndsTheTurnAtItsStepAndTheWindowCarriesOn) {
  const std::string at = " in YouAreNotFacingAWall at turn 2";
  const TFault faults[] = {
      {"MisbehaveSEGV", false, "crashed" + at + ": Segmentation fault (SIGSEGV)."},
      {"MisbehaveFPE", false, "crashed" + at + ": Floating point exception (SIGFPE)."},
      {"MisbehaveABORT", false, "crashed" + at + ": Aborted (SIGABRT)."},
      {"MisbehaveEXIT0", false, "exited with status 0" + at + "."},
      {"MisbehaveHANG", true, "was stopped" + at + " after thinking for 0 s."},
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

    Click(TControl::StepButton);  // the fresh host answers
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(Rows(), (std::array<std::int32_t, SlotCount>{36, 36, 37, 37, 37, 37}));
  }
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
  const auto colourAt = [this](int x, int y) {  // the middle of block (x, y) as shown
    return form->ShownBoard().pixel((x - 1) * BlockPixels + 5, (y - 1) * BlockPixels + 5) &
           0xFFFFFF;
  };
  for (int slot = 1; slot <= SlotCount; ++slot) {
    SCOPED_TRACE(slot);
    TearDownAndReset();
    Start("Painter", slot);
    const int startX = 2 + slot - 1;
    form->InspectAntClick(slot);
    EXPECT_FALSE(form->Inspector().MarksBox()->isChecked());  // off until asked for
    EXPECT_NE(colourAt(startX, 39), 0x00FFFFu);
    form->Inspector().MarksBox()->setChecked(true);
    EXPECT_EQ(colourAt(startX, 39), 0x00FFFFu);  // the mark Reset made, at its own (0, 0)
    // The edge of the block stays the board's: the ant on it still shows.
    EXPECT_NE(form->ShownBoard().pixel((startX - 1) * BlockPixels, 38 * BlockPixels) & 0xFFFFFF,
              0x00FFFFu);

    Click(TControl::StepButton);  // open ground ahead: a log line, no mark
    EXPECT_TRUE(form->Inspector().PrintedText()->toPlainText().contains("open"));
    EXPECT_EQ(form->Canvas(slot).Marks().size(), 1u);

    // Another slot's canvas is its own; the marks follow the selector.
    form->InspectAntClick(slot == 1 ? 2 : 1);
    EXPECT_NE(colourAt(startX, 39), 0x00FFFFu);
    form->InspectAntClick(slot);
    EXPECT_EQ(colourAt(startX, 39), 0x00FFFFu);
    form->Inspector().MarksBox()->setChecked(false);
    EXPECT_NE(colourAt(startX, 39), 0x00FFFFu);
  }
}

// A brain drawing past the caps: its texts arrive cut, its flood whole up to the cap, the line
// about the caps is printed once, and no reply is taken for a malformed one.
TEST_F(BrainHostWindowTest, AFloodOfMarksArrivesUpToTheCapsAndIsSaidOnce) {
  Start("Flooder", 3);
  for (int i = 0; i < 3; ++i) Click(TControl::StepButton);
  EXPECT_TRUE(dialogs.errors.empty());
  const TCanvasPicture& canvas = form->Canvas(3);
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
  EXPECT_EQ(past.pixel(2 * BlockPixels + 5, 38 * BlockPixels + 5) & 0xFFFFFF, 0x00FFFFu);
  form->Inspector().MarksBox()->setChecked(false);  // the past board is drawn again without them
  EXPECT_NE(form->ShownBoard().pixel(2 * BlockPixels + 5, 38 * BlockPixels + 5) & 0xFFFFFF,
            0x00FFFFu);
  form->ShowLive();
}

}  // namespace
}  // namespace skitterun
