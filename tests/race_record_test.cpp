#include "replay/race_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "maze/maze_generator.h"
#include "replay/history.h"
#include "support/brain_folder.h"
#include "support/grids.h"
#include "support/race_doubles.h"
#include "support/random_brain.h"

namespace skitterun {
namespace {

using namespace test;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The recorder and the history both see the race.
class TBoth final : public TRaceObserver {
 public:
  TBoth(TRaceObserver& a, TRaceObserver& b) : a_(a), b_(b) {}
  void OnStartOver() override { a_.OnStartOver(), b_.OnStartOver(); }
  void OnPlacement(int s, const std::string& n) override {
    a_.OnPlacement(s, n), b_.OnPlacement(s, n);
  }
  void OnTurn() override { a_.OnTurn(), b_.OnTurn(); }
  void OnDecision(int s, bool w, std::uint8_t x, const TAnt& ant) override {
    a_.OnDecision(s, w, x, ant), b_.OnDecision(s, w, x, ant);
  }
  void OnArrival(int s) override { a_.OnArrival(s), b_.OnArrival(s); }
  void OnFault(int s, TBrainEntry e, const std::string& r) override {
    a_.OnFault(s, e, r), b_.OnFault(s, e, r);
  }

 private:
  TRaceObserver& a_;
  TRaceObserver& b_;
};

// A headless race written down by a recorder as the runner would, with the live history of the
// same race beside it.
struct TRecordedRun {
  TRecordedRun(const TWallGrid& grid, const TBrains& brains, std::int32_t maxTurns)
      : race(maze, ledger, brains, window) {
    maze.Replace(grid);
    record.race = 4;
    record.maze = "seed:4";
    record.density = 2;
    record.maxTurns = maxTurns;
    record.grid = maze.Grid();
    for (int slot = 1; slot <= SlotCount; ++slot)
      record.files[static_cast<std::size_t>(slot - 1)] = BrainFileName(slot);
    history.Follow(race, ledger);
    TBoth both(recorder, history);
    race.SetObserver(&both);
    turns = RunRace(race, maxTurns);
    race.SetObserver(nullptr);
  }

  TMaze maze;
  TSpriteLedger ledger;
  TNullRaceWindow window;
  TRace race;
  TRaceHistory history;
  TRaceRecord record;
  TRaceRecorder recorder{record};
  std::int32_t turns = 0;
};

TWallGrid Generated(std::uint64_t seed) {
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, DensityLevel(2).walls, seed);
  return maze.Grid();
}

// Six wanderers that never get home in time.
struct TWanderingRun : TWanderers, TRecordedRun {
  explicit TWanderingRun(std::int32_t maxTurns)
      : TWanderers(21, 10), TRecordedRun(Generated(4), Pointers(), maxTurns) {}
};

// On an open field each slot heads east along the start line, then north up the last column to
// the exit: slot s is home after 78 - s turns.
struct THomingRun {
  explicit THomingRun(std::int32_t maxTurns) : run(OpenField(), Pointers(), maxTurns) {}
  static TWallGrid OpenField() {
    return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
  }
  TBrains Pointers() { return Scripted(brains); }
  static TBrains Scripted(std::array<test::TScriptedBrain, SlotCount>& brains) {
    TBrains p{};
    for (int s = 1; s <= SlotCount; ++s) {
      test::TScriptedBrain& b = brains[static_cast<std::size_t>(s - 1)];
      b.answers.push_back(AnswerRight);
      b.answers.insert(b.answers.end(), static_cast<std::size_t>(38 - s), AnswerAdvance);
      b.answers.push_back(AnswerLeft);
      b.answers.insert(b.answers.end(), 38, AnswerAdvance);
      p[static_cast<std::size_t>(s - 1)] = &b;
    }
    return p;
  }
  std::array<test::TScriptedBrain, SlotCount> brains;
  TRecordedRun run;
};

// The text with its line `line` (from 1) in place of what it held.
std::string ReplaceLine(const std::string& text, int line, const std::string& with) {
  std::size_t from = 0;
  for (int i = 1; i < line; ++i) from = text.find('\n', from) + 1;
  return text.substr(0, from) + with + text.substr(text.find('\n', from));
}

// A bad record, and where and how it is refused.
struct TBadRecord {
  const char* what;
  std::string text;
  int line;
  const char* says;
};

// Refused as a file at `path`, naming it, the line and what is wrong there; also from memory,
// unless the fault only shows when it is raced again.
void ExpectRefused(const TBadRecord& c, const std::string& path, bool alsoParsed) {
  for (const bool file : {true, false}) {
    if (!file && !alsoParsed) continue;
    try {
      if (file) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        ReadRaceRecord(path);
      } else {
        ParseRaceRecord(c.text, path);
      }
      ADD_FAILURE() << c.what << ": read";
    } catch (const TRecordError& e) {
      const std::string said = e.what();
      EXPECT_NE(said.find("\"" + path + "\": line " + std::to_string(c.line) + ": "),
                std::string::npos)
          << c.what << ": " << said;
      EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
    }
  }
}

// Every kind of byte a name or an answer can hold survives the text and comes back.
TEST(RaceRecord, WritesAndReadsBackEveryByteOfNamesAndAnswers) {
  TWanderingRun run(300);
  TRaceRecord& record = run.record;
  ASSERT_EQ(static_cast<std::int32_t>(record.turns.size()), run.turns);
  EXPECT_EQ(record.names[2], "Wanderer 3");
  record.names[0] = "Tr\xC3\xA9maux 100% <b>\r\n\x01 end";
  record.files[5] = "my brains/Fuchsia.so";
  record.maze = "odd%name\tof a maze.MAZ";
  record.maxTurns = 1000;
  record.turns.push_back({0, '%', '-', ' ', 255, NotAsked});
  record.turns.push_back({'L', 'R', 'A', 'z', '9', '\n'});
  record.canvas = {
      {0, 1, {{TCanvasOp::Clear, 0, 0, 0, {}}, {TCanvasOp::Mark, 0, 0, 0xFF0000, {}}}},
      {2, 6, {{TCanvasOp::Write, -3, 41, 0, "\xC3\xA4%\n"}, {TCanvasOp::Log, 0, 0, 0, "end"}}},
  };

  const TBrainFolder folder;
  const std::string path = (folder / RaceRecordFileName(record.race)).string();
  EXPECT_EQ(std::filesystem::path(path).filename(), "race-4.skrace");
  WriteRaceRecord(record, path);
  const std::string text = FormatRaceRecord(record);
  EXPECT_EQ(FileText(path), text);
  EXPECT_EQ(ParseRaceRecord(text, path), record);
  // Each value is one line: the header keeps its 60 lines and turn t is on line 60 + t.
  std::vector<std::string> lines;
  for (std::size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1)
    lines.push_back(text.substr(from, to - from));
  ASSERT_EQ(lines.size(), RecordFirstTurnLine + record.turns.size() + 1 + record.canvas.size());
  EXPECT_EQ(lines[0], "skitterun race record 2");
  EXPECT_EQ(lines[7], "name 1 Tr\xC3\xA9maux 100%25 <b>%0D%0A%01 end");
  EXPECT_EQ(lines[RecordFirstTurnLine - 2 + record.turns.size() - 1], "%00%25%2D%20%FF-");
  EXPECT_EQ(lines[RecordFirstTurnLine - 1 + record.turns.size()], "canvas");
  EXPECT_TRUE(lines[RecordFirstTurnLine + record.turns.size()].starts_with("0 1 02"));
  // What slot 1 showed at the end of each turn, from the canvas lines.
  EXPECT_EQ(CanvasAt(record.canvas, 1, 5).Marks().size(), 1u);
  EXPECT_TRUE(CanvasAt(record.canvas, 6, 1).Empty());
  EXPECT_EQ(CanvasAt(record.canvas, 6, 2).Texts().at({-3, 41}), "\xC3\xA4%\n");
  EXPECT_EQ(lines.back(), "end");
  // A write leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

  TRaceRecord wide = record;
  wide.turns.back()[0] = 256;
  EXPECT_THROW(FormatRaceRecord(wide), TRangeError);
  EXPECT_THROW(WriteRaceRecord(record, (folder / "no" / "x.skrace").string()), TFileError);
}

// A record read back and raced again gives the race as it was: the same moments, turn for turn.
TEST(RaceRecord, ARecordRacedAgainIsTheRaceItRecorded) {
  TWanderingRun run(3000);
  ASSERT_GT(run.turns, 1100) << "a race long enough for a few checkpoints";
  const TBrainFolder folder;
  const std::string path = (folder / "race-4.skrace").string();
  WriteRaceRecord(run.record, path);
  const TRaceRecord read = ReadRaceRecord(path);
  EXPECT_EQ(read, run.record);
  const auto replayed = TRaceHistory::FromRecord(read, path);
  ASSERT_EQ(replayed->Turns(), run.history.Turns());
  for (int slot = 1; slot <= SlotCount; ++slot) {
    EXPECT_EQ(replayed->Name(slot), run.history.Name(slot));
    EXPECT_EQ(replayed->File(slot), BrainFileName(slot));
  }
  for (std::int32_t turn = 0; turn <= run.turns; turn += 97) {
    const TRaceMoment a = replayed->MomentAt(turn);
    const TRaceMoment b = run.history.MomentAt(turn);
    ASSERT_EQ(a.scene.sprites, b.scene.sprites) << turn;
    ASSERT_EQ(a.scene.trails, b.scene.trails) << turn;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotFigures fa = replayed->FiguresAt(slot, a);
      const TSlotFigures fb = run.history.FiguresAt(slot, b);
      ASSERT_EQ(std::tie(fa.decisions, fa.advances, fa.bumps, fa.turns, fa.invalid, fa.arrival),
                std::tie(fb.decisions, fb.advances, fb.bumps, fb.turns, fb.invalid, fb.arrival));
      ASSERT_EQ(std::tie(fa.ant.X, fa.ant.Y, fa.ant.Direction, fa.ant.Finished),
                std::tie(fb.ant.X, fb.ant.Y, fb.ant.Direction, fb.ant.Finished));
    }
  }
}

// The homing race with two brains that fail: slot 3 in its tenth answer, slot 5 in Reset.
struct TFaultyRun {
  // Fails where its scripted brain would give its `at`-th answer (0: in Reset).
  class TFailing final : public TBrain {
   public:
    TFailing(TBrain& inner, int at) : inner_(inner), at_(at) {}
    std::string Reset() override {
      if (at_ == 0) throw TBrainError("in Reset", "no name", "threw an exception");
      return inner_.Reset();
    }
    std::uint8_t YouAreFacingAWall() override { return Check(inner_.YouAreFacingAWall()); }
    std::uint8_t YouAreNotFacingAWall() override { return Check(inner_.YouAreNotFacingAWall()); }

   private:
    std::uint8_t Check(std::uint8_t answer) {
      if (++calls_ == at_) throw TBrainError("at 10", "Segmentation fault (SIGSEGV)", "crashed");
      return answer;
    }
    TBrain& inner_;
    int at_;
    int calls_ = 0;
  };
  TBrains Failing() {
    TBrains pointers = THomingRun::Scripted(scripted);
    pointers[2] = &third;
    pointers[4] = &fifth;
    return pointers;
  }
  explicit TFaultyRun(std::int32_t maxTurns) : run(THomingRun::OpenField(), Failing(), maxTurns) {}

  std::array<test::TScriptedBrain, SlotCount> scripted;
  TFailing third{scripted[2], 10};
  TFailing fifth{scripted[4], 0};
  TRecordedRun run;
};

// A race in which brains failed is written with its faults and read back as it was: the turn
// ends at the fault, the slot races no more (or is never placed), and the replay is the live
// race's history, turn for turn, the faults' lines included.
TEST(RaceRecord, ARaceWithFaultsIsRecordedAndRacedAgainAsItWas) {
  TFaultyRun faulty(400);
  const TRecordedRun& run = faulty.run;
  ASSERT_EQ(run.turns, 78 - 1) << "slot 1 goes home last but for the retired";
  EXPECT_EQ(run.race.Retired,
            (std::array<bool, SlotCount>{false, false, true, false, true, false}));
  const std::vector<TRecordedFault> faults{
      {5, 0, TBrainEntry::Reset, "threw an exception: no name"},
      {3, 10, TBrainEntry::YouAreNotFacingAWall, "crashed: Segmentation fault (SIGSEGV)"}};
  EXPECT_EQ(run.record.faults, faults);
  const std::string text = FormatRaceRecord(run.record);
  EXPECT_NE(
      text.find("\nfault 5 0 Reset threw an exception: no name\n"
                "fault 3 10 YouAreNotFacingAWall crashed: Segmentation fault (SIGSEGV)\nend\n"),
      std::string::npos);
  // Turn 10 ends at slot 3, and slot 5 is never asked.
  EXPECT_NE(text.find("\nAA----\n"), std::string::npos);
  EXPECT_EQ(run.record.turns[10][2], NotAsked);
  EXPECT_NE(run.record.turns[10][3], NotAsked);

  const TBrainFolder folder;
  const std::string path = (folder / "race-4.skrace").string();
  WriteRaceRecord(run.record, path);
  const TRaceRecord read = ReadRaceRecord(path);
  EXPECT_EQ(read, run.record);
  const auto replayed = TRaceHistory::FromRecord(read, path);
  ASSERT_EQ(replayed->Turns(), run.history.Turns());
  for (std::int32_t turn = 0; turn <= run.turns; ++turn) {
    const TRaceMoment a = replayed->MomentAt(turn);
    const TRaceMoment b = run.history.MomentAt(turn);
    ASSERT_EQ(a.scene.sprites, b.scene.sprites) << turn;
    ASSERT_EQ(a.scene.trails, b.scene.trails) << turn;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotFigures fa = replayed->FiguresAt(slot, a);
      const TSlotFigures fb = run.history.FiguresAt(slot, b);
      ASSERT_EQ(std::tie(fa.decisions, fa.arrival, fa.fault, fa.failedReset, fa.ant.X, fa.ant.Y),
                std::tie(fb.decisions, fb.arrival, fb.fault, fb.failedReset, fb.ant.X, fb.ant.Y))
          << turn << " " << slot;
    }
  }
  const TRaceMoment end = replayed->MomentAt(run.turns);
  EXPECT_EQ(replayed->FiguresAt(3, replayed->MomentAt(9)).fault, "");
  EXPECT_EQ(replayed->FiguresAt(3, end).fault,
            "Crashed at turn 10 in YouAreNotFacingAWall: Segmentation fault (SIGSEGV)");
  EXPECT_EQ(replayed->FiguresAt(3, end).ant.X, 4 + 8);  // where it stood: east, eight blocks on
  EXPECT_EQ(replayed->FiguresAt(5, end).fault,
            "Threw an exception while being placed in Reset: no name");
  EXPECT_TRUE(replayed->FiguresAt(5, end).failedReset);
  EXPECT_EQ(replayed->Name(5), "");
}

// A version 1 record (no fault lines) reads as it always did; a fault line is no part of it.
TEST(RaceRecord, AVersionOneRecordIsReadAsBefore) {
  THomingRun homing(400);
  std::string text = FormatRaceRecord(homing.run.record);
  ASSERT_TRUE(text.starts_with("skitterun race record 2\n"));
  text.replace(0, text.find('\n'), "skitterun race record 1");
  EXPECT_EQ(ParseRaceRecord(text, "v1"), homing.run.record);
  const std::string withFault =
      text.substr(0, text.size() - 4) + "fault 6 77 YouAreFacingAWall crashed\nend\n";
  try {
    ParseRaceRecord(withFault, "v1");
    ADD_FAILURE() << "a fault line in version 1";
  } catch (const TRecordError& e) {
    EXPECT_NE(std::string(e.what()).find("line " + std::to_string(RecordFirstTurnLine + 77) +
                                         ": expected \"end\""),
              std::string::npos)
        << e.what();
  }
}

// What is wrong with a record, and where: the file, the line, and what was found there.
TEST(RaceRecord, BadRecordsAreRefusedNamingTheFileAndTheLine) {
  THomingRun homing(400);
  const TRecordedRun& run = homing.run;
  ASSERT_EQ(run.turns, 77);

  const std::string good = FormatRaceRecord(run.record);
  const auto lineStart = [&](int line) {
    std::size_t pos = 0;
    for (int i = 1; i < line; ++i) pos = good.find('\n', pos) + 1;
    return pos;
  };
  const auto replaceLine = [&](int line, const std::string& text) {
    return ReplaceLine(good, line, text);
  };
  // Cut where the header announces no turns, so that it is the cut that is refused.
  const std::string unannounced = replaceLine(6, "turns 0");
  const auto cutAt = [&](int line) {
    std::size_t pos = 0;
    for (int i = 1; i < line; ++i) pos = unannounced.find('\n', pos) + 1;
    return unannounced.substr(0, pos);
  };
  // The first turn in which slot 6 was home, and the line it is on.
  const int home = 78 - 6 + 1;
  ASSERT_EQ(run.record.turns[home - 1][5], NotAsked);
  ASSERT_NE(run.record.turns[home - 2][5], NotAsked);
  const int homeLine = RecordFirstTurnLine + home - 1;
  const std::string answers = good.substr(lineStart(homeLine), SlotCount);

  // A fault line before the end, on `line` the answers `turn` instead.
  const int faultLine = RecordFirstTurnLine + run.turns;
  const auto withFault = [&](const std::string& fault, int line = 0, const std::string& turn = {}) {
    const std::string text = line ? replaceLine(line, turn) : good;
    return text.substr(0, text.size() - 4) + fault + "\nend\n";
  };
  const TBadRecord cases[] = {
      {"empty", "", 1, "cut short"},
      {"cut in the header", cutAt(10), 10, "cut short"},
      {"cut in the maze", cutAt(30), 30, "cut short"},
      {"cut in the answers", good.substr(0, lineStart(RecordFirstTurnLine + 5)),
       RecordFirstTurnLine + 5, "cut short"},
      {"cut inside a line", good.substr(0, lineStart(RecordFirstTurnLine) + 3), RecordFirstTurnLine,
       "cut short"},
      {"no end", good.substr(0, good.size() - 4), RecordFirstTurnLine + run.turns, "cut short"},
      {"another program's file", replaceLine(1, "P3 400 415"), 1, "not a Skitterun race record"},
      {"a later version", replaceLine(1, "skitterun race record 3"), 1, "version 3"},
      {"version 0", replaceLine(1, "skitterun race record 0"), 1, "version 0"},
      {"a version not written so", replaceLine(1, "skitterun race record 02"), 1, "version 02"},
      {"a maze line too short", replaceLine(24, "W" + std::string(37, ' ') + "W"), 24,
       "maze row 5 has 39 blocks instead of 40"},
      {"a maze line too long", replaceLine(24, "W" + std::string(39, ' ') + "W"), 24,
       "has 41 blocks"},
      {"a strange block", replaceLine(25, "W" + std::string(37, ' ') + "xW"), 25,
       "'x' at block 39"},
      {"a broken border", replaceLine(59, std::string(20, 'W') + " " + std::string(19, 'W')), 59,
       "block 21 is open, but the maze's border is wall"},
      {"a walled start line", replaceLine(58, "WW" + std::string(37, ' ') + "W"), 58,
       "start line is open"},
      {"a density out of range", replaceLine(4, "density 3"), 4, "from -3 to 2"},
      {"more turns than allowed", replaceLine(6, "turns 401"), 6, "from 0 to 400"},
      {"a missing key", replaceLine(10, "nam 2 Scripted"), 10, "expected \"name 2 ...\""},
      {"a bad escape", replaceLine(3, "maze seed%4"), 3, "two hexadecimal digits"},
      {"five answers", replaceLine(RecordFirstTurnLine + 2, "AAAAA"), RecordFirstTurnLine + 2,
       "5 answers instead of six"},
      {"seven answers", replaceLine(RecordFirstTurnLine + 2, "AAAAAAA"), RecordFirstTurnLine + 2,
       "more than six"},
      {"no answer at all", replaceLine(RecordFirstTurnLine + 2, "AA AAA"), RecordFirstTurnLine + 2,
       "which is no answer"},
      {"an answer from a home ant", replaceLine(homeLine, answers.substr(0, 5) + "A"), homeLine,
       "slot 6 answers, but it is home"},
      {"answers after a turn ended", replaceLine(RecordFirstTurnLine + 1, "-AAAAA"),
       RecordFirstTurnLine + 1, "slot 2 answers, but the turn ended before it was asked"},
      {"something after the end", good + "more\n", RecordFirstTurnLine + run.turns + 1,
       "more after \"end\""},
      {"a canvas line without operations", good.substr(0, good.size() - 4) + "canvas\n3 2\nend\n",
       RecordFirstTurnLine + run.turns + 1, "wants a turn, a slot and the operations"},
      {"canvas operations cut short", good.substr(0, good.size() - 4) + "canvas\n3 2 0000\nend\n",
       RecordFirstTurnLine + run.turns + 1, "damaged"},
      {"a fault of no slot", withFault("fault 7 0 Reset crashed"), faultLine, "slot 1 to 6"},
      {"a fault after the race", withFault("fault 1 78 YouAreFacingAWall crashed"), faultLine,
       "a turn from 0 to 77"},
      {"a fault in no entry point", withFault("fault 1 3 Jump crashed"), faultLine,
       "no entry point is called \"Jump\""},
      {"Reset at a turn", withFault("fault 1 3 Reset crashed"), faultLine, "only Reset"},
      {"a fault without how", withFault("fault 1 0 Reset "), faultLine, "how the brain failed"},
      {"a fault without its fields", withFault("fault 1 0"), faultLine, "how the brain failed"},
      {"a slot that fails twice", withFault("fault 6 0 Reset x\nfault 6 0 Reset x"), faultLine + 1,
       "fails twice"},
      {"faults out of order", withFault("fault 6 1 YouAreFacingAWall x\nfault 5 0 Reset x"),
       faultLine + 1, "not in turn order"},
      {"a fault of a slot that answered", withFault("fault 2 5 YouAreNotFacingAWall crashed"),
       RecordFirstTurnLine + 4, "slot 2 fails here, but its line has an answer"},
      {"a fault of a home ant", withFault("fault 6 77 YouAreNotFacingAWall crashed"),
       RecordFirstTurnLine + 76, "slot 6 fails here"},
      {"a fault in the other question",
       withFault("fault 1 2 YouAreFacingAWall crashed", RecordFirstTurnLine + 1, "------"),
       RecordFirstTurnLine + 1, "slot 1 fails in YouAreFacingAWall, but it was asked YouAreNot"},
      {"a canvas line after a later one",
       good.substr(0, good.size() - 4) + "canvas\n3 2 \n1 2 \nend\n",
       RecordFirstTurnLine + run.turns + 2, "not in turn order"},
  };
  const TBrainFolder folder;
  for (const TBadRecord& c : cases) ExpectRefused(c, (folder / "bad.skrace").string(), false);
  // A record whose race ran on after all six were home.
  const TRecordedRun& over = run;
  TRaceRecord longer = over.record;
  longer.turns.push_back({'A', 'A', 'A', 'A', 'A', 'A'});
  try {
    TRaceHistory::FromRecord(longer, "memory");
    ADD_FAILURE() << "a race longer than itself";
  } catch (const TRecordError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "line " + std::to_string(RecordFirstTurnLine + over.turns) + ": turn " +
                  std::to_string(over.turns + 1) + ": the race was over"),
              std::string::npos)
        << e.what();
  }

  EXPECT_THROW(ReadRaceRecord((folder / "missing.skrace").string()), TFileError);
  try {
    ReadRaceRecord("/dev/null");
    ADD_FAILURE() << "a device";
  } catch (const TFileError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
}

// A record is read as it goes, a piece of the file at a time: what its header announces beyond what
// the file holds, a line longer than any record's and a file of junk are refused where they stand,
// naming the file and the line, without reading on to the end or making room for what is not there.
TEST(RaceRecord, ARecordIsReadAsItGoesAndRefusedWhereItClaimsTooMuch) {
  THomingRun homing(400);
  const std::string good = FormatRaceRecord(homing.run.record);
  // The header of a race that may never end, announcing all the turns it may have.
  const std::string endless =
      ReplaceLine(ReplaceLine(good, 5, "max-turns 2147483647"), 6, "turns 2147483647");
  const TBadRecord cases[] = {
      {"the most turns there can be", endless, 6, "announces 2147483647 turns, but the "},
      {"more turns than the bytes hold", ReplaceLine(good, 6, "turns 400"), 6,
       "announces 400 turns, but the "},
      {"a maze name of 70,000 bytes", ReplaceLine(good, 3, "maze " + std::string(70000, 'x')), 3,
       "longer than 65536 bytes"},
      {"a turn of 100,000 bytes",
       ReplaceLine(good, RecordFirstTurnLine + 2, std::string(100000, 'A')),
       RecordFirstTurnLine + 2, "longer than 65536 bytes"},
      {"four megabytes of junk without a line end", std::string(4 << 20, '\x01'), 1,
       "longer than 65536 bytes"},
      {"the magic followed by junk", "skitterun race record 1" + std::string(1 << 20, 'x'), 1,
       "longer than 65536 bytes"},
  };
  const TBrainFolder folder;
  const std::string path = (folder / "bad.skrace").string();
  for (const TBadRecord& c : cases) ExpectRefused(c, path, true);
  // Lines across the file's pieces, one of them longer than a piece, read as from memory, also
  // with CR LF line ends.
  TRaceRecord many = homing.run.record;
  many.maxTurns = 100000;
  for (std::int16_t t = 0; t < 30000; ++t)
    many.turns.push_back({'L', static_cast<std::int16_t>(t % 256), '-', 'R', 'A', 'a'});
  TRecordedCanvas drawn{5, 3, {}};
  for (int i = 0; i < 4000; ++i) drawn.ops.push_back({TCanvasOp::Mark, i, -i, 0xABCDEF, {}});
  many.canvas = {drawn, {9, 1, {{TCanvasOp::Write, 1, 1, 0, "abc"}}}};
  std::string text = FormatRaceRecord(many);
  ASSERT_GT(text.size(), 300000u);
  for (const bool crlf : {false, true}) {
    if (crlf) {
      std::string wide;
      for (const char c : text) wide += c == '\n' ? "\r\n" : std::string(1, c);
      text = wide;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(LoadRaceRecord(path), many) << crlf;
    EXPECT_EQ(ParseRaceRecord(text, path), many) << crlf;
  }

  // Three gigabytes that take no room on disk: read whole, they would take as much of memory.
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }
  try {
    ReadRaceRecord(path);
    ADD_FAILURE() << "three gigabytes of zeros: read";
  } catch (const TRecordError& e) {
    EXPECT_NE(std::string(e.what()).find("line 1: the line is longer than 65536 bytes"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace skitterun
