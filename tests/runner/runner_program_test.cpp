// The runner as a brain author meets it: the real program on real brain libraries.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <map>
#include <sstream>

#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "runner/runner_support.h"
#include "support/grids.h"
#include "support/race_turns.h"
#include "ui/board_widgets.h"
#include "ui/dialogs.h"
#include "ui/face_form.h"

namespace skitterun {
namespace {

using testing::CsvRows;
using testing::FileText;
using testing::Lines;
using testing::RunRunner;
using testing::SampleBrain;
using testing::Squeezed;
using testing::TBrainFolder;
using testing::TestBrain;

// All open inside the border: the wall followers' turns can be counted by hand.
TWallGrid OpenField() {
  return testing::GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
}

std::string WriteOpenField(const TBrainFolder& folder) {
  const std::string file = (folder / "open.MAZ").string();
  SaveMaze(testing::MazeOf(OpenField()), file);
  return file;
}

std::vector<std::filesystem::path> Followers() {
  const auto left = SampleBrain("LeftHand");
  const auto right = SampleBrain("RightHand");
  return {left, left, left, right, right, right};
}

TMaze Generated(std::uint64_t seed) {
  TRandom random;
  TMaze maze;
  GenerateMaze(maze, random, DensityLevel(0).walls, seed);
  return maze;
}

// On the open field the Left Hand from (x, 39) turns West, walks to the wall (three turns a block:
// advance, look South, turn back), then up the West wall and along the North wall to the exit: 225
// turns from slot 1 and three more per block further East. The Right Hand mirrors it along the
// South and East walls: 225 from slot 1, three fewer per block further East.
TEST(RunnerProgram, ATinyTournamentOfWallFollowersEndsAsCountedByHand) {
  const TBrainFolder lineup, scratch;
  testing::FillLineup(lineup, Followers());
  const std::string open = WriteOpenField(scratch);
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--generate", "3",
                              "--seed", "11", "--format", "csv", "--jobs", "2"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = CsvRows(run.out);
  ASSERT_EQ(rows.size(), 4u * SlotCount);

  const struct {
    const char* name;
    const char* turn;
    const char* order;
  } byHand[] = {{"Left Hand", "225", "4"},  {"Left Hand", "228", "5"},  {"Left Hand", "231", "6"},
                {"Right Hand", "216", "3"}, {"Right Hand", "213", "2"}, {"Right Hand", "210", "1"}};
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto& row = rows[static_cast<std::size_t>(slot - 1)];
    const auto& hand = byHand[slot - 1];
    EXPECT_EQ(row, (std::vector<std::string>{"1", open, std::to_string(slot), BrainFileName(slot),
                                             hand.name, "true", hand.turn, hand.order, "0", ""}))
        << "slot " << slot;
  }

  // The seeded mazes: the same turns as a race in this process, places by turn then slot.
  const TBrainLineup brains = BindBrains({lineup.Path()});
  for (int race = 2; race <= 4; ++race) {
    const std::uint64_t seed = 11 + static_cast<std::uint64_t>(race - 2);
    const auto turns = testing::ArrivalTurns(Generated(seed), BrainPointers(brains), 100000);
    std::vector<std::pair<int, int>> places;
    for (int slot = 1; slot <= SlotCount; ++slot)
      places.emplace_back(*turns[static_cast<std::size_t>(slot - 1)], slot);
    std::sort(places.begin(), places.end());
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const auto& row = rows[static_cast<std::size_t>((race - 1) * SlotCount + slot - 1)];
      const auto place = std::find(places.begin(), places.end(),
                                   std::pair{*turns[static_cast<std::size_t>(slot - 1)], slot});
      EXPECT_EQ(row, (std::vector<std::string>{
                         std::to_string(race), "seed:" + std::to_string(seed), std::to_string(slot),
                         BrainFileName(slot), slot <= 3 ? "Left Hand" : "Right Hand", "true",
                         std::to_string(*turns[static_cast<std::size_t>(slot - 1)]),
                         std::to_string(place - places.begin() + 1), "0", ""}))
          << "race " << race << " slot " << slot;
    }
  }

  // The summary of the open field alone: turns beside the fewest advances, 75 from slot 1 (37
  // East, 37 North, one onto the exit) and one fewer per block further East.
  const auto text = RunRunner({"--brains", lineup.Path().string(), "--maze", open}, scratch);
  ASSERT_EQ(text.status, 0) << text.err;
  const char* expected[] = {
      "1 Black.so Left Hand 1/1 225.0 225.0 225 75.0 3.00 0 0 0 ",
      "2 Maroon.so Left Hand 1/1 228.0 228.0 228 74.0 3.08 0 0 0 ",
      "3 Red.so Left Hand 1/1 231.0 231.0 231 73.0 3.16 0 0 0 ",
      "4 Green.so Right Hand 1/1 216.0 216.0 216 72.0 3.00 0 0 0 ",
      "5 Blue.so Right Hand 1/1 213.0 213.0 213 71.0 3.00 0 0 0 ",
      "6 Fuchsia.so Right Hand 1/1 210.0 210.0 210 70.0 3.00 1 0 0 ",
  };
  std::vector<std::string> squeezed;
  for (const std::string& line : Lines(text.out)) squeezed.push_back(Squeezed(line));
  for (const char* row : expected) {
    EXPECT_TRUE(std::any_of(squeezed.begin(), squeezed.end(),
                            [&](const std::string& line) { return line.starts_with(row); }))
        << row << "\n"
        << text.out;
  }
}

TEST(RunnerProgram, ResultsAndTraceDoNotDependOnTheNumberOfJobs) {
  const TBrainFolder scratch;
  std::map<std::string, std::pair<std::string, std::string>> byJobs;
  for (const char* jobs : {"1", "4"}) {
    for (const char* format : {"csv", "json"}) {
      const std::string trace = (scratch / (std::string("trace-") + jobs + format)).string();
      const auto run = RunRunner({"--brains", LINEUP_DIR, "--generate", "12", "--seed", "3",
                                  "--format", format, "--jobs", jobs, "--trace", trace},
                                 scratch);
      ASSERT_EQ(run.status, 0) << run.err;
      byJobs[std::string(format) + jobs] = {run.out, FileText(trace)};
    }
  }
  for (const char* format : {"csv", "json"}) {
    const auto& one = byJobs[std::string(format) + "1"];
    const auto& four = byJobs[std::string(format) + "4"];
    EXPECT_EQ(one.first, four.first) << format;
    EXPECT_TRUE(one.second == four.second) << format << ": the traces differ";
    EXPECT_GT(Lines(one.second).size(), 12u * 6 * 100) << format;
  }
  EXPECT_EQ(CsvRows(byJobs["csv1"].first).size(), 12u * SlotCount);
  EXPECT_EQ(Lines(byJobs["json1"].first).size(), 12u);
}

// One column of a CSV result row, by header name.
std::string Column(const std::vector<std::string>& row, const char* name) {
  static const std::vector<std::string> Header{"race",    "maze", "slot",  "brain",   "name",
                                               "arrived", "turn", "order", "invalid", "crash"};
  const auto at = std::find(Header.begin(), Header.end(), name) - Header.begin();
  return static_cast<std::size_t>(at) < row.size() ? row[static_cast<std::size_t>(at)] : "(none)";
}

TEST(RunnerProgram, ACrashOrAnExceptionEndsOnlyItsRaceAndNamesTheSlot) {
  const TBrainFolder scratch;
  const std::string open = WriteOpenField(scratch);
  const auto left = SampleBrain("LeftHand");
  const struct {
    const char* what;
    std::vector<std::filesystem::path> lineup;
    std::vector<std::string> arguments;
    std::vector<std::string> crashes;  // by race; empty: it ended
  } cases[] = {
      // Reset and four turns make five calls a race, so the tenth comes in the second race's last
      // turn; the replacement worker's brain counts afresh and finishes the third.
      {"abort() on the tenth call",
       {left, left, TestBrain("Crasher"), left, left, left},
       {"--generate", "3", "--seed", "1", "--max-turns", "4", "--jobs", "1"},
       {"", "slot 3 (Red) was killed by SIGABRT (Aborted) in YouAre", ""}},
      // The Thrower throws the first time it is not facing a wall: at once on the open field.
      {"an exception",
       {left, left, left, left, TestBrain("Thrower"), left},
       {"--maze", open, "--maze", open, "--jobs", "2"},
       {"slot 5 (Blue) threw: The brain in slot 5 (Blue, Blue.so) failed in YouAreNotFacingAWall: "
        "it "
        "threw an exception that is not a std::exception. in YouAreNotFacingAWall at turn 1",
        "slot 5 (Blue) threw: The brain in slot 5 (Blue, Blue.so) failed in YouAreNotFacingAWall: "
        "it "
        "threw an exception that is not a std::exception. in YouAreNotFacingAWall at turn 1"}},
  };
  for (const auto& c : cases) {
    const TBrainFolder lineup;
    testing::FillLineup(lineup, c.lineup);
    std::vector<std::string> arguments{"--brains", lineup.Path().string(), "--format", "csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunRunner(arguments, scratch);
    ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
    const auto rows = CsvRows(run.out);
    ASSERT_EQ(rows.size(), c.crashes.size() * SlotCount) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string& crash = c.crashes[i / SlotCount];
      EXPECT_TRUE(Column(rows[i], "crash").starts_with(crash))
          << c.what << " row " << i << ": " << Column(rows[i], "crash");
      if (crash.empty()) {
        EXPECT_TRUE(Column(rows[i], "arrived") == "true" || Column(rows[i], "arrived") == "false")
            << c.what << " row " << i;
        EXPECT_FALSE(Column(rows[i], "name").empty()) << c.what << " row " << i;
      } else {
        EXPECT_EQ(Column(rows[i], "arrived"), "") << c.what << " row " << i;
      }
    }
  }

  // The summary counts the crash against its slot and says what happened.
  const TBrainFolder lineup;
  testing::FillLineup(lineup, {left, left, TestBrain("Crasher"), left, left, left});
  const auto text = RunRunner({"--brains", lineup.Path().string(), "--generate", "3", "--seed", "1",
                               "--max-turns", "4", "--jobs", "1"},
                              scratch);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(
      text.out.find(
          "3 generated mazes at \"Optimal Density\" (density 0), seeds 1 to 3, 1 race crashed\n"),
      std::string::npos)
      << text.out;
  // Two races ended, neither with the Crasher home; one crash, its own.
  const auto lines = Lines(text.out);
  const auto red = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return Squeezed(line).starts_with("3 Red.so Crasher ");
  });
  ASSERT_NE(red, lines.end()) << text.out;
  std::vector<std::string> columns;
  std::istringstream words(*red);
  for (std::string word; words >> word;) columns.push_back(word);
  ASSERT_EQ(columns.size(), 13u) << *red;
  EXPECT_EQ(columns[3], "0/2") << *red;
  EXPECT_EQ(columns[11], "1") << *red;
  EXPECT_NE(text.out.find("\n1 race crashed:\n  race 2 (seed:2): slot 3 (Red) was killed by "
                          "SIGABRT (Aborted) in YouAre"),
            std::string::npos)
      << text.out;
}

// Slot 1 answers bytes that need care and never moves; the Left Hands turn West, walk to the
// West wall and look South at every block, slot 2 reaching the wall and turning North.
TEST(RunnerProgram, TheTraceHasEveryDecisionWithTheAntAfterIt) {
  const TBrainFolder lineup, scratch;
  const auto left = SampleBrain("LeftHand");
  testing::FillLineup(lineup, {TestBrain("Scribbler"), left, left, left, left, left});
  const std::string open = WriteOpenField(scratch);
  const std::string trace = (scratch / "trace.csv").string();
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--max-turns",
                              "6", "--trace", trace, "--format", "csv"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected{
      "race,turn,slot,question,answer,x,y,heading",
      "1,1,1,open,l,2,39,North",
      "1,1,2,open,L,3,39,West",
      "1,1,3,open,L,4,39,West",
      "1,1,4,open,L,5,39,West",
      "1,1,5,open,L,6,39,West",
      "1,1,6,open,L,7,39,West",
      "1,2,1,open,0,2,39,North",
      "1,2,2,open,A,2,39,West",
      "1,2,3,open,A,3,39,West",
      "1,2,4,open,A,4,39,West",
      "1,2,5,open,A,5,39,West",
      "1,2,6,open,A,6,39,West",
      "1,3,1,open,\",\",2,39,North",
      "1,3,2,wall,L,2,39,South",
      "1,3,3,open,L,3,39,South",
      "1,3,4,open,L,4,39,South",
      "1,3,5,open,L,5,39,South",
      "1,3,6,open,L,6,39,South",
      "1,4,1,open,\"\"\"\",2,39,North",
      "1,4,2,wall,R,2,39,West",
      "1,4,3,wall,R,3,39,West",
      "1,4,4,wall,R,4,39,West",
      "1,4,5,wall,R,5,39,West",
      "1,4,6,wall,R,6,39,West",
      "1,5,1,open,\" \",2,39,North",
      "1,5,2,wall,R,2,39,North",
      "1,5,3,open,A,2,39,West",
      "1,5,4,open,A,3,39,West",
      "1,5,5,open,A,4,39,West",
      "1,5,6,open,A,5,39,West",
      "1,6,1,open,200,2,39,North",
      "1,6,2,open,A,2,38,North",
      "1,6,3,wall,L,2,39,South",
      "1,6,4,open,L,3,39,South",
      "1,6,5,open,L,4,39,South",
      "1,6,6,open,L,5,39,South",
  };
  const auto lines = Lines(FileText(trace));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  // Six invalid answers (the space and the lower-case letter too), and the name quoted.
  EXPECT_EQ(Lines(run.out)[1], "1," + open + ",1,Black.so,\"Scribbler, \"\"odd\"\"\",false,,,6,");
}

TEST(RunnerProgram, SavedMazesLoadBackToTheGridsThatWereRaced) {
  const TBrainFolder lineup, scratch;
  testing::FillLineup(lineup, Followers());
  // A row cut short becomes hollow, the exit reopens, a lower-case w is open, missing rows hollow.
  const std::string ragged = (scratch / "ragged.maz").string();
  {
    std::ofstream out(ragged, std::ios::binary);
    out << std::string(40, 'W') << "\r\nW  www  W\r\nW" << std::string(20, 'W')
        << std::string(18, 'w') << "W\r\n";
  }
  const std::filesystem::path saved = scratch / "saved" / "deeper";
  const auto run =
      RunRunner({"--brains", lineup.Path().string(), "--maze", ragged, "--generate", "2", "--seed",
                 "5", "--save-mazes", saved.string(), "--quiet", "--max-turns", "10"},
                scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(ReadMazeFile((saved / "seed-5.MAZ").string()) == Generated(5).Grid());
  EXPECT_TRUE(ReadMazeFile((saved / "seed-6.MAZ").string()) == Generated(6).Grid());
  const TWallGrid repaired = ReadMazeFile(ragged);
  EXPECT_EQ(FileText(saved / "ragged.maz"), FormatMaze(repaired));
  EXPECT_NE(FileText(saved / "ragged.maz"), FileText(ragged));
  EXPECT_FALSE(repaired(39, 1));
  EXPECT_TRUE(repaired(5, 3));
  EXPECT_FALSE(repaired(25, 3));
  EXPECT_FALSE(repaired(4, 2));
}

// The window on the same maze and brains, stepped as often, shows exactly the snapshot's pixels:
// three Right Hands in the lounge and three Left Hands still on their way.
TEST(RunnerProgram, TheSnapshotIsTheBoardAsTheWindowShowsIt) {
  class TLoadOnly final : public TDialogs {
   public:
    explicit TLoadOnly(QString file) : file_(std::move(file)) {}
    std::optional<QString> OpenMazeFile(QWidget*) override { return file_; }
    std::optional<QString> SaveMazeFile(QWidget*) override { return std::nullopt; }
    void ShowMessage(QWidget*, const QString&) override {}
    void ShowError(QWidget*, const QString& text) override { ADD_FAILURE() << text.toStdString(); }

   private:
    QString file_;
  };
  const TBrainFolder lineup, scratch;
  testing::FillLineup(lineup, Followers());
  const std::string open = WriteOpenField(scratch);
  const std::string png = (scratch / "board.png").string();
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--maze", open,
                              "--max-turns", "220", "--snapshot", png, "--quiet"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const TBrainLineup brains = BindBrains({lineup.Path()});
  TLoadOnly dialogs(QString::fromStdString(open));
  TFaceForm window(BrainPointers(brains), dialogs);
  window.LoadButtonClick();
  for (int i = 0; i < SlotCount; ++i) window.RandomizeTimerTimer();
  for (int turn = 0; turn < 220; ++turn) window.StepButtonClick();
  ASSERT_EQ(window.Race().WinnerCount, 3);
  const QImage shown = window.MazeBox().Pixels().convertToFormat(QImage::Format_RGB32);
  const QImage snapshot = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(snapshot.size(), QSize(BoardWidth, BoardImageHeight));
  EXPECT_TRUE(snapshot == shown);

  // No snapshot of a race that crashed, and no empty file left behind.
  const TBrainFolder crashing;
  const auto left = SampleBrain("LeftHand");
  testing::FillLineup(crashing, {left, left, left, left, left, TestBrain("EarlyCrasher")});
  const std::string lost = (scratch / "lost.png").string();
  const auto crashed = RunRunner(
      {"--brains", crashing.Path().string(), "--maze", open, "--snapshot", lost, "--quiet"},
      scratch);
  EXPECT_EQ(crashed.status, 1);
  EXPECT_EQ(crashed.err,
            "skitterun-race: No snapshot written to \"" + lost + "\": the last race crashed\n");
  EXPECT_FALSE(std::filesystem::exists(lost));
}

TEST(RunnerProgram, FilesOrBrainsThatCannotBeUsedStopTheRunBeforeItStarts) {
  const TBrainFolder lineup, scratch, empty;
  testing::FillLineup(lineup, Followers());
  const std::string brains = lineup.Path().string();
  const std::string missing = (scratch / "missing.MAZ").string();
  const std::string blocker = WriteOpenField(scratch);
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--brains", brains, "--maze", missing},
       "skitterun-race: Cannot open maze file \"" + missing + "\": No such file or directory\n"},
      {{"--brains", brains, "--generate", "1", "--trace", blocker + "/t.csv"},
       "skitterun-race: Cannot write \"" + blocker + "/t.csv\": Not a directory\n"},
      {{"--brains", brains, "--generate", "1", "--save-mazes", blocker},
       "skitterun-race: Cannot create the folder \"" + blocker + "\": Not a directory\n"},
      {{"--brains", empty.Path().string(), "--generate", "1", "--format", "csv", "--quiet"},
       "skitterun-race: Skitterun cannot start: 6 of the 6 brain libraries could not be bound.\n"},
  };
  for (const auto& c : cases) {
    const auto run = RunRunner(c.arguments, scratch);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
  }
}

TEST(RunnerProgram, CheckShowsEachSlotsFileEntryPointsAndName) {
  const TBrainFolder lineup, scratch;
  lineup.Copy(TestBrain("Counter"), "Black.so");
  lineup.Copy(TestBrain("NoWallAnswer"), "Maroon.so");
  lineup.Copy(TestBrain("EarlyCrasher"), "Green.so");
  lineup.Copy(SampleBrain("LeftHand"), "Blue.so");
  lineup.Copy(SampleBrain("RightHand"), "Fuchsia.so");
  const auto run = RunRunner({"--check", "--brains", lineup.Path().string()}, scratch);
  EXPECT_EQ(run.status, 1);
  const auto file = [&](const char* name) { return (lineup / name).string(); };
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 7u) << run.out;
  EXPECT_EQ(Squeezed(lines[0]), "slot file entry points name");
  EXPECT_EQ(Squeezed(lines[1]), "1 " + file("Black.so") + " resolved Zähler 0");
  EXPECT_EQ(Squeezed(lines[2]), "2 " + file("Maroon.so") + " not resolved -");
  EXPECT_EQ(Squeezed(lines[3]), "3 Red.so (not found) - -");
  EXPECT_EQ(Squeezed(lines[4]), "4 " + file("Green.so") + " resolved -");
  EXPECT_EQ(Squeezed(lines[5]), "5 " + file("Blue.so") + " resolved Left Hand");
  EXPECT_EQ(Squeezed(lines[6]), "6 " + file("Fuchsia.so") + " resolved Right Hand");
  EXPECT_NE(run.out.find("\nSlot 2 (Maroon): " + file("Maroon.so") +
                         " does not export the entry point \"YouAreFacingAWall\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nSlot 3 (Red): Red.so is in none of the folders looked in\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nSlot 4 (Green): its Reset was killed by SIGABRT (Aborted)\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\nlooked in: " + lineup.Path().string() +
                                "\n3 of the six slots are not usable\n"))
      << run.out;

  const auto good = RunRunner({"--check", "--brains", LINEUP_DIR}, scratch);
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_TRUE(good.out.ends_with("all six brains are usable\n")) << good.out;
}

}  // namespace
}  // namespace skitterun
