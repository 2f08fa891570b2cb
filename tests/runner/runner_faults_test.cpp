// A brain's fault costs only its own slot: the real program on brains that crash, exit, throw or
// take too long, against the window's race in which that slot simply stops at that step.
#include <gtest/gtest.h>

#include <algorithm>

#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "race/race.h"
#include "runner/result_writers.h"
#include "runner/runner_support.h"
#include "support/race_doubles.h"

namespace skitterun {
namespace {

using namespace test;

// Answers as the misbehaving test brains do (right at a wall, else advance) and stops at its third
// call, Reset counted, where they misbehave.
struct TStop {};
class TStopsAtThirdCall final : public TBrain {
 public:
  std::string Reset() override {
    Count(TBrainEntry::Reset);
    return "Misbehaver";
  }
  std::uint8_t YouAreFacingAWall() override {
    Count(TBrainEntry::YouAreFacingAWall);
    return AnswerRight;
  }
  std::uint8_t YouAreNotFacingAWall() override {
    Count(TBrainEntry::YouAreNotFacingAWall);
    return AnswerAdvance;
  }
  TBrainEntry stoppedIn = TBrainEntry::None;

 private:
  void Count(TBrainEntry entry) {
    if (++calls_ != 3) return;
    stoppedIn = entry;
    throw TStop{};
  }
  int calls_ = 0;
};

struct TReference {
  std::array<TSlotOutcome, SlotCount> bySlot;
  std::string trace;
  std::int32_t stopTurn = 0;
  TBrainEntry stopEntry = TBrainEntry::None;
};

// The window's race on `maze` in which slot `stopped`'s ant stops where its brain does, the turn
// ending there, and the others race on until they are home.
TReference RaceStoppingAt(const TMaze& maze, TBrains brains, int stopped) {
  class TWatch final : public TRaceObserver {
   public:
    TWatch(const TRace& race, TReference& reference) : race_(race), reference_(reference) {}
    void OnDecision(int slot, bool wall, std::uint8_t answer, const TAnt& ant) override {
      AppendTraceRow(reference_.trace, 1, std::stoi(race_.CallCount()), slot, wall, answer, ant.X,
                     ant.Y, ant.Direction, TraceFewest(race_.Maze(), ant));
    }
    void OnArrival(int slot) override {
      TSlotOutcome& s = reference_.bySlot[static_cast<std::size_t>(slot - 1)];
      s.arrived = true;
      s.turn = std::stoi(race_.CallCount());
      s.order = race_.WinnerCount;
    }

   private:
    const TRace& race_;
    TReference& reference_;
  };
  TReference reference;
  TStopsAtThirdCall stopper;
  brains[static_cast<std::size_t>(stopped - 1)] = &stopper;
  test::TRecordingWindow window;
  TRace race(maze, NullAntPainter(), brains, window);
  TWatch watch(race, reference);
  race.SetObserver(&watch);
  race.StartOver(false);
  while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
  const auto racing = [&] {
    return std::any_of(race.Racers.begin(), race.Racers.end(),
                       [](const TAnt& ant) { return !ant.Finished; });
  };
  for (int turn = 0; turn < 100000 && racing(); ++turn) {
    try {
      race.DoTurn();
    } catch (const TStop&) {
      race.Racers[static_cast<std::size_t>(stopped - 1)].Finished = true;
      reference.stopTurn = std::stoi(race.CallCount());
    }
  }
  reference.stopEntry = stopper.stoppedIn;
  EXPECT_TRUE(window.messages.empty());
  return reference;
}

// The Misbehavers fault on their third call, the second turn, in slot 3. The crash, the exit and
// the calls past the decision limit take the worker down, so the others' results come from the race
// run again without that brain; the exception leaves the worker alive. Either way the five others
// end exactly as in the race where the Misbehaver stopped there, and so does the trace.
TEST(RunnerFaults, AFaultRetiresOnlyItsSlotAndTheOthersRaceOnAsIfItHadStoppedThere) {
  const TBrainFolder scratch;
  const std::vector<std::filesystem::path> lineup{
      SampleBrain("Mapper"),    SampleBrain("Tremaux"),  TestBrain("MisbehaveABORT"),
      SampleBrain("RightHand"), SampleBrain("Surveyor"), SampleBrain("LeftHand")};
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, DensityLevel(0).walls, 4);
  const TReference reference = [&] {
    const TBrainFolder folder;
    test::FillLineup(folder, lineup);
    const TBrainLineup brains = BindBrains({folder.Path()});
    return RaceStoppingAt(maze, BrainPointers(brains), 3);
  }();
  ASSERT_EQ(reference.stopTurn, 2);
  const std::string entry(EntryName(reference.stopEntry));
  const std::string ant = "the brain of ant #3 (Red.so) ";
  const std::string at = " in " + entry + " at turn 2";

  const struct {
    const char* brain;
    std::vector<std::string> arguments;
    std::string crash;
  } cases[] = {
      {"MisbehaveABORT",
       {},
       ant + "crashed" + at + ": Aborted (SIGABRT) at misbehaving_brain.c:" +
           std::to_string(SourceLine("misbehaving_brain.c", "abort();")) + " in Misbehave()"},
      {"MisbehaveEXIT0", {}, ant + "exited with status 0" + at},
      {"MisbehaveTHROW", {}, ant + "threw an exception" + at + ": gave up"},
      {"MisbehaveSLOW",
       {"--decision-limit", "0.2"},
       ant + "ran past the decision limit of 0.2 s" + at},
      {"MisbehaveHANG",
       {"--decision-limit", "0.2"},
       ant + "ran past the decision limit of 0.2 s" + at},
  };
  for (const auto& c : cases) {
    const TBrainFolder folder;
    std::vector<std::filesystem::path> brains = lineup;
    brains[2] = TestBrain(c.brain);
    test::FillLineup(folder, brains);
    const std::string trace = (scratch / "trace.csv").string();
    std::vector<std::string> arguments{"--brains",   folder.Path().string(),
                                       "--generate", "1",
                                       "--seed",     "4",
                                       "--format",   "csv",
                                       "--trace",    trace};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunRunner(arguments, scratch);
    ASSERT_EQ(run.status, 0) << c.brain << "\n" << run.err;
    const auto rows = CsvRows(run.out);
    ASSERT_EQ(rows.size(), std::size_t{SlotCount}) << c.brain << "\n" << run.out;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const auto& row = rows[static_cast<std::size_t>(slot - 1)];
      const TSlotOutcome& expected = reference.bySlot[static_cast<std::size_t>(slot - 1)];
      EXPECT_EQ(Column(row, "crash"), slot == 3 ? c.crash : "") << c.brain << " slot " << slot;
      EXPECT_EQ(Column(row, "arrived"), expected.arrived ? "true" : "false")
          << c.brain << " slot " << slot;
      EXPECT_EQ(Column(row, "turn"), expected.arrived ? std::to_string(expected.turn) : "")
          << c.brain << " slot " << slot;
      EXPECT_EQ(Column(row, "order"), expected.arrived ? std::to_string(expected.order) : "")
          << c.brain << " slot " << slot;
      EXPECT_EQ(Column(row, "invalid"), "0") << c.brain << " slot " << slot;
    }
    EXPECT_EQ(Column(rows[2], "name"), "Misbehaver") << c.brain;
    EXPECT_TRUE(FileText(trace) == std::string(TraceHeader) + reference.trace)
        << c.brain << ": the trace differs from the reference race's";
  }
  EXPECT_EQ(std::count_if(reference.bySlot.begin(), reference.bySlot.end(),
                          [](const TSlotOutcome& s) { return s.arrived; }),
            SlotCount - 1);
}

// A crash names its place in the results: the line and function from the library's debug
// information, or the library, offset and function from its symbols; CSV's crash and JSON's fault
// alike.
TEST(RunnerFaults, ACrashSaysWhereItHappened) {
  const TBrainFolder scratch;
  const auto left = SampleBrain("LeftHand");
  for (const std::string brain : {"CrashSiteDebug", "CrashSitePlain"}) {
    SCOPED_TRACE(brain);
    const TBrainFolder lineup;
    test::FillLineup(lineup, {left, left, TestBrain(brain), left, left, left});
    const std::string start =
        "the brain of ant #3 (Red.so) crashed in YouAreNotFacingAWall at turn 2: Segmentation "
        "fault (SIGSEGV)" +
        CrashSitePlace(brain, "Red.so");
    const auto csv = RunRunner(
        {"--brains", lineup.Path().string(), "--generate", "1", "--seed", "4", "--format", "csv"},
        scratch);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), std::size_t{SlotCount});
    const std::string crash = Column(rows[2], "crash");
    EXPECT_TRUE(crash.starts_with(start)) << crash;
    EXPECT_TRUE(crash.ends_with(" in Step()")) << crash;
    const auto json = RunRunner(
        {"--brains", lineup.Path().string(), "--generate", "1", "--seed", "4", "--format", "json"},
        scratch);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"text\":\"" + crash + "\""), std::string::npos) << json.out;
  }
}

// In the runner's own process a crash ends the run by its signal, after a line that names the
// libraries and offsets for addr2line, the brain's first; what a brain throws still costs only its
// slot.
TEST(RunnerFaults, InProcessACrashEndsTheRunAndAnExceptionRetiresItsSlot) {
  const TBrainFolder scratch;
  const auto left = SampleBrain("LeftHand");
  const TBrainFolder crashing, throwing;
  test::FillLineup(crashing, {left, left, TestBrain("CrashSitePlain"), left, left, left});
  test::FillLineup(throwing, {left, left, TestBrain("MisbehaveTHROW"), left, left, left});
  const auto crashed = RunRunner({"--brains", crashing.Path().string(), "--generate", "1", "--seed",
                                  "4", "--in-process", "--format", "csv"},
                                 scratch);
  EXPECT_EQ(crashed.status, -1);
  EXPECT_NE(crashed.err.find("skitterun-race: a brain crashed: SIGSEGV at Red.so+0x"),
            std::string::npos)
      << crashed.err;
  const auto threw = RunRunner({"--brains", throwing.Path().string(), "--generate", "1", "--seed",
                                "4", "--in-process", "--format", "csv"},
                               scratch);
  ASSERT_EQ(threw.status, 0) << threw.err;
  const auto rows = CsvRows(threw.out);
  ASSERT_EQ(rows.size(), std::size_t{SlotCount});
  EXPECT_TRUE(Column(rows[2], "crash").starts_with("the brain of ant #3 (Red.so) threw"))
      << threw.out;
  EXPECT_EQ(Column(rows[0], "crash"), "");
}

// The summary counts the fault against its slot only, and lists it.
TEST(RunnerFaults, TheSummaryCountsAFaultAgainstItsSlotAndListsIt) {
  const TBrainFolder lineup, scratch;
  const auto left = SampleBrain("LeftHand");
  test::FillLineup(lineup, {left, left, left, left, TestBrain("MisbehaveEXIT0"), left});
  const auto run = RunRunner(
      {"--brains", lineup.Path().string(), "--generate", "2", "--seed", "1", "--jobs", "1"},
      scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> rows;
  for (const std::string& line : Lines(run.out)) rows.push_back(Squeezed(line));
  // The Misbehaver exits at its third call, in the first race; then, counting on in the worker that
  // ran that race again without it, in the second race's Reset.
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::string start = std::to_string(slot) + " " + BrainFileName(slot) + " ";
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const std::string& r) { return r.starts_with(start); });
    ASSERT_NE(row, rows.end()) << run.out;
    std::vector<std::string> columns;
    std::istringstream words(*row);
    for (std::string word; words >> word;) columns.push_back(word);
    ASSERT_GE(columns.size(), 13u) << *row;
    const auto end = columns.size();
    EXPECT_EQ(columns[end - 2], slot == 5 ? "2" : "0") << *row;  // faults
    EXPECT_EQ(columns[end - 10], slot == 5 ? "0/2" : "2/2") << *row;
  }
  EXPECT_NE(
      run.out.find("\n2 faults:\n  race 1 (seed:1): the brain of ant #5 (Blue.so) exited with "
                   "status 0 in YouAre"),
      std::string::npos)
      << run.out;
}

// The time limit ends a race between turns, as --max-turns would, whatever the brains; a brain
// call that outlasts it is that slot's fault, and the race ends in that turn.
TEST(RunnerFaults, TheTimeLimitEndsARaceBetweenTurnsOrInTheCallThatOutlastsIt) {
  const TBrainFolder scratch;
  const std::string open = (scratch / "open.MAZ").string();
  SaveMaze(test::MazeOf(test::OpenField()), open);
  const auto left = SampleBrain("LeftHand");
  const struct {
    const char* brain;
    std::string fault;  // slot 3's
  } cases[] = {
      // Asleep for 0.4 s in the second turn: the race stops before the third.
      {"MisbehaveSLOW", ""},
      {"MisbehaveHANG",
       "the brain of ant #3 (Red.so) ran past the time limit of 0.3 s in YouAreNotFacingAWall at "
       "turn 2"},
  };
  for (const auto& c : cases) {
    const TBrainFolder lineup;
    test::FillLineup(lineup, {left, left, TestBrain(c.brain), left, left, left});
    const auto csv = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--time-limit",
                                "0.3", "--format", "csv"},
                               scratch);
    ASSERT_EQ(csv.status, 0) << c.brain << "\n" << csv.err;
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), std::size_t{SlotCount}) << c.brain;
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const auto& row = rows[static_cast<std::size_t>(slot - 1)];
      EXPECT_EQ(Column(row, "arrived"), "false") << c.brain << " slot " << slot;
      EXPECT_EQ(Column(row, "crash"), slot == 3 ? c.fault : "") << c.brain << " slot " << slot;
    }
    const auto text = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--time-limit",
                                 "0.3", "--format", "json"},
                                scratch);
    // Either way the time limit ended the race, though the hanging call's race ends in a worker
    // that raced it again up to there.
    EXPECT_NE(text.out.find("\n{\"race\":1,\"maze\":\"" + open +
                            "\",\"turns\":2,\"rotation\":0,\"timeUp\":true,"),
              std::string::npos)
        << c.brain << "\n"
        << text.out;
    const auto summary = RunRunner(
        {"--brains", lineup.Path().string(), "--maze", open, "--time-limit", "0.3"}, scratch);
    EXPECT_NE(summary.out.find("1 maze file, 1 race stopped by the time limit\n"),
              std::string::npos)
        << c.brain << "\n"
        << summary.out;
  }
}

}  // namespace
}  // namespace skitterun
