// The window with its brains in hosts: a brain's fault ends the turn at its step and is reported,
// the slot sits out the rest of the race, the window carries on, and the next placement reaches the
// slot's fresh host.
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
  std::string line;  // the inspector's and standard error's
};

TEST_F(BrainHostWindowTest, AFaultEndsTheTurnAtItsStepAndTheWindowCarriesOn) {
  const std::string at = " in YouAreNotFacingAWall at turn 2";
  const std::string line = " at turn 2 in YouAreNotFacingAWall";
  const TFault faults[] = {
      {"MisbehaveSEGV", false, "crashed" + at + ": Segmentation fault (SIGSEGV).",
       "Crashed" + line + ": Segmentation fault (SIGSEGV)"},
      {"MisbehaveFPE", false, "crashed" + at + ": Floating point exception (SIGFPE).",
       "Crashed" + line + ": Floating point exception (SIGFPE)"},
      {"MisbehaveABORT", false, "crashed" + at + ": Aborted (SIGABRT).",
       "Crashed" + line + ": Aborted (SIGABRT)"},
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

    // The inspector says how, as standard error did, after what the brain printed.
    form->InspectAntClick(3);
    TInspectorForm& inspector = form->Inspector();
    EXPECT_TRUE(
        inspector.FiguresLabel()->text().contains(QString::fromStdString(fault.line + "\n")))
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
