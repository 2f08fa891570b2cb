// Race records from the runner, opened in the window: the board of any turn is the runner's
// snapshot of that turn, pixel for pixel, with and without trails.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "draw/ant_drawer.h"
#include "draw/canvas_marks.h"
#include "plugin/brain_library.h"
#include "replay/history.h"
#include "replay/race_record.h"
#include "runner/runner_support.h"
#include "support/scripted_dialogs.h"
#include "ui/face_form.h"
#include "ui/inspector_form.h"

namespace skitterun {
namespace {

using namespace test;

// The snapshot with a brain's marks laid on it under the ants, as the window shows them.
QImage UnderTheAnts(const QImage& snapshot, const TCanvasPicture& marks, int startX,
                    const std::vector<TSpriteMark>& sprites) {
  TImageSurface board(snapshot.width(), snapshot.height(), false);
  board.Pixels() = snapshot;
  DrawCanvasMarks(board.Pixels(), marks, startX, 39, snapshot.rect());
  DrawSpritesOver(board, sprites, snapshot.rect());
  return board.Pixels();
}

// The default lineup but for slot 3, which races `red`.
void DefaultLineupWith(const TBrainFolder& folder, const std::filesystem::path& red) {
  for (const auto& entry : std::filesystem::directory_iterator(LINEUP_DIR)) {
    if (entry.is_regular_file()) folder.Copy(entry.path(), entry.path().filename().string());
  }
  folder.Copy(red, BrainFileName(3));
}

TEST(RunnerRecord, ARecordOpenedInTheWindowIsTheRunnersSnapshotAtEveryTurnAsked) {
  const TBrainFolder scratch;
  const std::filesystem::path records = scratch / "records";
  for (const bool trails : {false, true}) {
    for (const int turn : {0, 40, 100000}) {
      SCOPED_TRACE(::testing::Message() << "trails " << trails << ", turn " << turn);
      const std::string png = (scratch / "board.png").string();
      std::vector<std::string> arguments{"--brains", LINEUP_DIR,       "--generate",
                                         "2",        "--seed",         "3",
                                         "--record", records.string(), "--snapshot",
                                         png,        "--snapshot-at",  "2:" + std::to_string(turn),
                                         "--quiet"};
      if (trails) arguments.push_back("--trails");
      const auto run = RunRunner(arguments, scratch);
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_TRUE(std::filesystem::exists(records / "race-1.skrace"));

      const TRaceRecord record = ReadRaceRecord((records / "race-2.skrace").string());
      EXPECT_EQ(record.maze, "seed:4");
      EXPECT_EQ(record.files[0], "Black.so");
      // Mapper races as Black and draws its route: what it drew is in the record, turn by turn.
      EXPECT_FALSE(
          CanvasAt(record.canvas, 1, static_cast<std::int32_t>(record.turns.size())).Empty());

      // A replay calls no brain; the window needs its six all the same.
      const TBrainLineup brains = BindBrains({LINEUP_DIR});
      test::TScriptedDialogs dialogs;
      TFaceForm window(BrainPointers(brains), dialogs);
      ASSERT_TRUE(window.OpenRaceRecord((records / "race-2.skrace").string()));
      if (trails) window.ShowTrailsClick();
      window.ShowTurn(std::min<std::int32_t>(turn, static_cast<std::int32_t>(record.turns.size())));
      const QImage snapshot =
          QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
      EXPECT_TRUE(window.ShownBoard() == snapshot);
      EXPECT_TRUE(dialogs.errors.empty());

      // What Mapper believed at that turn, over the same board: the record's canvas lines.
      window.InspectAntClick(1);
      window.Inspector().MarksBox()->setChecked(true);
      const std::int32_t shown =
          std::min<std::int32_t>(turn, static_cast<std::int32_t>(record.turns.size()));
      const std::vector<TSpriteMark> sprites =
          TRaceHistory::FromRecord(record, "race-2.skrace")->MomentAt(shown).scene.sprites;
      const QImage believed = UnderTheAnts(snapshot, CanvasAt(record.canvas, 1, shown), 2, sprites);
      EXPECT_EQ(believed == snapshot, turn == 0);  // its first route comes with its first answer
      EXPECT_TRUE(window.ShownBoard() == believed);

      // What a brain logged is in the record too, and the inspector shows it up to that turn.
      QStringList logged;
      for (const TRecordedCanvas& drawn : record.canvas) {
        for (const TCanvasOp& op : drawn.ops) {
          if (drawn.slot == 1 && drawn.turn <= shown && op.kind == TCanvasOp::Log)
            logged << QString::fromStdString(op.text);
        }
      }
      EXPECT_EQ(logged.isEmpty(), turn == 0);
      const QString printed = window.Inspector().PrintedText()->toPlainText();
      EXPECT_EQ(printed, logged.isEmpty() ? printed : logged.join(u'\n'));

      // The next slot chosen as Ctrl+2 chooses it: the board shows Trémaux's belief instead.
      window.InspectAntClick(2);
      const QImage second = UnderTheAnts(snapshot, CanvasAt(record.canvas, 2, shown), 3, sprites);
      EXPECT_FALSE(second == believed);
      EXPECT_TRUE(window.ShownBoard() == second);
    }
  }
}

// The inspector's "Save Picture…" writes the board it shows: the runner's snapshot of the same
// turn with the same trails and the same brain's marks, pixel for pixel. One ant's path alone
// (--trails-slots) adds only pixels of that ant's colour to the board without trails.
TEST(RunnerRecord, SavePictureIsTheRunnersSnapshotAndOneAntsTrailIsItsOwn) {
  const TBrainFolder scratch;
  const std::filesystem::path records = scratch / "records";
  const auto snapshot = [&](const std::vector<std::string>& look) {
    const std::string png = (scratch / "board.png").string();
    std::vector<std::string> arguments{"--brains",   LINEUP_DIR, "--generate",    "2",
                                       "--seed",     "3",        "--record",      records.string(),
                                       "--snapshot", png,        "--snapshot-at", "2:60",
                                       "--quiet"};
    arguments.insert(arguments.end(), look.begin(), look.end());
    const auto run = RunRunner(arguments, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  };
  const QImage believed = snapshot({"--trails", "--marks", "2"});

  const TBrainLineup brains = BindBrains({LINEUP_DIR});
  test::TScriptedDialogs dialogs;
  TFaceForm window(BrainPointers(brains), dialogs);
  ASSERT_TRUE(window.OpenRaceRecord((records / "race-2.skrace").string()));
  window.ShowTrailsClick();
  window.ShowTurn(60);
  window.InspectAntClick(2);
  window.Inspector().MarksBox()->setChecked(true);
  const std::string saved = (scratch / "saved.png").string();
  dialogs.pictureAnswer = QString::fromStdString(saved);
  window.Inspector().SavePictureButton()->click();
  ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
  const QImage picture =
      QImage(QString::fromStdString(saved)).convertToFormat(QImage::Format_RGB32);
  EXPECT_FALSE(picture.isNull());
  EXPECT_TRUE(picture == believed);
  // Cancelled: nothing written, nothing said.
  std::filesystem::remove(saved);
  dialogs.pictureAnswer.reset();
  window.Inspector().SavePictureButton()->click();
  EXPECT_FALSE(std::filesystem::exists(saved));
  EXPECT_TRUE(dialogs.errors.empty());

  const QImage plain = snapshot({});
  const QImage all = snapshot({"--trails"});
  EXPECT_TRUE(snapshot({"--trails-slots", "1-6"}) == all);
  const QImage third = snapshot({"--trails-slots", "3"});
  int own = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      if (third.pixel(x, y) == plain.pixel(x, y)) continue;
      ASSERT_EQ(third.pixel(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;  // Red's
      ++own;
    }
  }
  EXPECT_GT(own, 20);
  EXPECT_FALSE(third == all);
}

// A race in which a brain failed, in each slot and in Reset: its record opens in the window and
// shows, at every turn asked, what the runner's snapshot shows: the turn ending at the fault, the
// slot retired after it where it stood (or never placed), and the fault in the inspector.
TEST(RunnerRecord, ARaceWithAFaultOpensAsItsSnapshotsShowIt) {
  struct TCase {
    int slot;
    const char* brain;  // crashes in its third call (turn 2), or in Reset
    std::int32_t turn;  // of the fault
  };
  const TCase cases[] = {{1, "MisbehaveSEGV", 2}, {2, "MisbehaveSEGV", 2}, {3, "MisbehaveSEGV", 2},
                         {4, "MisbehaveSEGV", 2}, {5, "MisbehaveSEGV", 2}, {6, "MisbehaveSEGV", 2},
                         {4, "EarlyCrasher", 0}};
  const TBrainLineup brains = BindBrains({LINEUP_DIR});
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.brain << " in slot " << c.slot);
    const TBrainFolder scratch;
    const TBrainFolder lineup;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      lineup.Copy(slot == c.slot ? test::TestBrain(c.brain)
                                 : std::filesystem::path(LINEUP_DIR) / BrainFileName(slot),
                  BrainFileName(slot));
    }
    const std::filesystem::path records = scratch / "records";
    const std::string file = (records / "race-1.skrace").string();
    std::size_t asked = 0;
    for (const std::int32_t turn : {0, 1, 2, 3, 250, 100000}) {
      SCOPED_TRACE(::testing::Message() << "turn " << turn);
      const bool trails = asked++ % 2 == 1;
      const std::string png = (scratch / "board.png").string();
      std::vector<std::string> arguments{"--brains",      lineup.Path().string(),
                                         "--generate",    "1",
                                         "--seed",        "3",
                                         "--record",      records.string(),
                                         "--snapshot",    png,
                                         "--snapshot-at", "1:" + std::to_string(turn),
                                         "--quiet"};
      if (trails) arguments.push_back("--trails");
      const auto run = RunRunner(arguments, scratch);
      ASSERT_EQ(run.status, 0) << run.err;

      const TRaceRecord record = ReadRaceRecord(file);
      ASSERT_EQ(record.faults.size(), 1u);
      const TRecordedFault& fault = record.faults[0];
      EXPECT_EQ(fault.slot, c.slot);
      EXPECT_EQ(fault.turn, c.turn);
      EXPECT_EQ(fault.entry == TBrainEntry::Reset, c.turn == 0);
      EXPECT_TRUE(fault.reason.starts_with("crashed: ")) << fault.reason;
      // The turn ends at the fault: no slot after it answers there, and it answers no more.
      const auto turns = static_cast<std::int32_t>(record.turns.size());
      for (std::int32_t t = std::max(c.turn, 1); t <= turns; ++t) {
        const TRecordedTurn& answers = record.turns[static_cast<std::size_t>(t - 1)];
        const int last = t == c.turn ? SlotCount : c.slot;
        for (int slot = c.slot; slot <= last; ++slot)
          EXPECT_EQ(answers[static_cast<std::size_t>(slot - 1)], NotAsked) << t << " " << slot;
      }

      test::TScriptedDialogs dialogs;
      TFaceForm window(BrainPointers(brains), dialogs);
      ASSERT_TRUE(window.OpenRaceRecord(file));
      if (trails) window.ShowTrailsClick();
      const std::int32_t shown = std::min(turn, turns);
      window.ShowTurn(shown);
      const QImage snapshot =
          QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
      EXPECT_TRUE(window.ShownBoard() == snapshot);
      EXPECT_TRUE(dialogs.errors.empty());

      window.InspectAntClick(c.slot);
      const std::string line = FaultLine(fault.entry, fault.turn, fault.reason);
      EXPECT_EQ(line, c.turn == 0 ? "Crashed while being placed in Reset: Aborted (SIGABRT) at "
                                    "crashing_brain.c:" +
                                        std::to_string(SourceLine("crashing_brain.c", "abort();")) +
                                        " in Count()"
                                  : "Crashed at turn 2 in " + std::string(EntryName(fault.entry)) +
                                        ": Segmentation fault (SIGSEGV)");
      EXPECT_EQ(window.Inspector().FiguresLabel()->text().contains(QString::fromStdString(line)),
                shown >= c.turn)
          << window.Inspector().FiguresLabel()->text().toStdString();
    }
  }
}

// What a record's brains drew: slot 3's operations whole, the others' but for their log lines
// (Mapper numbers its routes over all the races its worker ran, which --jobs shares out as it
// goes).
std::vector<TRecordedCanvas> Drawn(const TRaceRecord& record) {
  std::vector<TRecordedCanvas> drawn = record.canvas;
  for (TRecordedCanvas& one : drawn) {
    if (one.slot != 3)
      std::erase_if(one.ops, [](const TCanvasOp& op) { return op.kind == TCanvasOp::Log; });
  }
  return drawn;
}

// A brain that draws from threads of its own, during its calls and between them, while the runner
// records: its worker's memory stays whole (the sanitizer build sees it), no other slot is blamed,
// and the results and records are those of the same brain drawing only from the calls.
TEST(RunnerRecord, ABrainDrawingFromItsOwnThreadsChangesNothingThatIsRecorded) {
  const TBrainFolder scratch;
  struct TRun {
    std::string csv;
    std::vector<TRaceRecord> records;
  };
  const auto race = [&scratch](const char* red, const char* jobs) {
    const TBrainFolder lineup;
    DefaultLineupWith(lineup, test::TestBrain(red));
    const std::filesystem::path records = scratch / (std::string(red) + jobs);
    const auto run = RunRunner(
        {"--brains", lineup.Path().string(), "--generate", "4", "--seed", "11", "--max-turns",
         "3000", "--jobs", jobs, "--record", records.string(), "--format", "csv", "--quiet"},
        scratch);
    EXPECT_EQ(run.status, 0) << red << ": " << run.err;
    EXPECT_EQ(run.err, "") << red;
    TRun kept{run.out, {}};
    for (int n = 1; n <= 4; ++n)
      kept.records.push_back(
          ReadRaceRecord((records / ("race-" + std::to_string(n) + ".skrace")).string()));
    return kept;
  };
  const TRun plain = race("Painter", "1");
  ASSERT_EQ(plain.records.size(), 4u);
  EXPECT_FALSE(plain.records[0].canvas.empty());
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const TRun threaded = race("ThreadPainter", jobs);
    EXPECT_EQ(threaded.csv, plain.csv);
    for (std::size_t n = 0; n < plain.records.size(); ++n) {
      EXPECT_EQ(threaded.records[n].turns, plain.records[n].turns) << n + 1;
      EXPECT_EQ(Drawn(threaded.records[n]), Drawn(plain.records[n])) << n + 1;
    }
  }
}

// A brain drawing past the caps in a recorded race: its long texts are cut where drawn, a call
// keeps its cap, the race keeps its own and says so once, and the record reads back.
TEST(RunnerRecord, ACanvasFloodIsCutToTheCapsAndItsRecordReads) {
  const TBrainFolder scratch;
  const TBrainFolder lineup;
  DefaultLineupWith(lineup, test::TestBrain("Flooder"));
  const std::filesystem::path records = scratch / "records";
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--generate", "1", "--seed", "2",
                              "--max-turns", "2000", "--record", records.string(), "--quiet"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const TRaceRecord record = ReadRaceRecord((records / "race-1.skrace").string());
  std::size_t ops = 0;
  std::size_t calls = 0;
  std::vector<std::string> logged;
  std::vector<std::string> texts;
  for (const TRecordedCanvas& drawn : record.canvas) {
    if (drawn.slot != 3) continue;
    ++calls;
    for (const TCanvasOp& op : drawn.ops) {
      if (op.kind == TCanvasOp::Log) {
        logged.push_back(op.text);
      } else {
        ++ops;
      }
      if (op.kind == TCanvasOp::Write) texts.push_back(op.text);
    }
    EXPECT_LE(drawn.ops.size(), CanvasCallOps + 1) << drawn.turn;
  }
  ASSERT_GT(calls, 0u);
  EXPECT_EQ(texts, (std::vector<std::string>{"xxx", "\xC3\xA4\xC3\xA4\xC3\xA4",
                                             "\xF0\x9F\x90\x9C\xF0\x9F\x90\x9C\xF0\x9F\x90\x9C"}));
  EXPECT_EQ(ops, CanvasRaceOps);
  EXPECT_EQ(logged.size(), 1u);
  // The other slots drew as they always do.
  EXPECT_FALSE(CanvasAt(record.canvas, 1, static_cast<std::int32_t>(record.turns.size())).Empty());
}

}  // namespace
}  // namespace skitterun
