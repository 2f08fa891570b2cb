// The runner as a brain author meets it: the real program on real brain libraries.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "maze/master_solver.h"
#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "runner/runner_support.h"
#include "runner/statistics.h"
#include "support/command_run.h"
#include "support/grids.h"
#include "support/race_turns.h"
#include "ui/board_widgets.h"
#include "ui/dialogs.h"
#include "ui/face_form.h"

namespace skitterun {
namespace {

using namespace test;

std::string WriteOpenField(const TBrainFolder& folder) {
  const std::string file = (folder / "open.MAZ").string();
  SaveMaze(test::MazeOf(OpenField()), file);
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
  test::FillLineup(lineup, Followers());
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
                                             hand.name, "true", hand.turn, hand.order, "0", "",
                                             std::to_string(76 - slot), std::to_string(slot + 1)}))
        << "slot " << slot;
  }

  // The seeded mazes: the same turns as a race in this process, places by turn then slot.
  const TBrainLineup brains = BindBrains({lineup.Path()});
  for (int race = 2; race <= 4; ++race) {
    const std::uint64_t seed = 11 + static_cast<std::uint64_t>(race - 2);
    const TMaze maze = Generated(seed);
    const auto turns = test::ArrivalTurns(maze, BrainPointers(brains), 100000);
    std::vector<std::pair<int, int>> places;
    for (int slot = 1; slot <= SlotCount; ++slot)
      places.emplace_back(*turns[static_cast<std::size_t>(slot - 1)], slot);
    std::sort(places.begin(), places.end());
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const auto& row = rows[static_cast<std::size_t>((race - 1) * SlotCount + slot - 1)];
      const auto place = std::find(places.begin(), places.end(),
                                   std::pair{*turns[static_cast<std::size_t>(slot - 1)], slot});
      EXPECT_EQ(row,
                (std::vector<std::string>{
                    std::to_string(race), "seed:" + std::to_string(seed), std::to_string(slot),
                    BrainFileName(slot), slot <= 3 ? "Left Hand" : "Right Hand", "true",
                    std::to_string(*turns[static_cast<std::size_t>(slot - 1)]),
                    std::to_string(place - places.begin() + 1), "0", "",
                    std::to_string(*FewestAdvances(maze, slot + 1, 39)), std::to_string(slot + 1)}))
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

// Nor on whether they race in workers or, with --jobs 0 (--in-process), in the runner itself.
TEST(RunnerProgram, ResultsAndTraceDoNotDependOnTheNumberOfJobs) {
  const TBrainFolder scratch;
  std::map<std::string, std::pair<std::string, std::string>> byJobs;
  for (const char* jobs : {"1", "4", "0"}) {
    for (const char* format : {"csv", "json"}) {
      const std::string trace = (scratch / (std::string("trace-") + jobs + format)).string();
      const auto run = RunRunner({"--brains", LINEUP_DIR, "--generate", "12", "--seed", "3",
                                  "--format", format, "--jobs", jobs, "--trace", trace},
                                 scratch);
      ASSERT_EQ(run.status, 0) << run.err;
      byJobs[std::string(format) + jobs] = {run.out, FileText(trace)};
    }
  }
  // JSON's last line is the summary of the time taken.
  const auto results = [](std::string text, const char* format) {
    if (std::string(format) == "json") {
      EXPECT_TRUE(Lines(text).back().starts_with("{\"summary\":{\"races\":12,")) << text;
      text.erase(text.rfind("{\"summary\""));
    }
    return text;
  };
  for (const char* format : {"csv", "json"}) {
    const auto& one = byJobs[std::string(format) + "1"];
    const auto& four = byJobs[std::string(format) + "4"];
    const auto& none = byJobs[std::string(format) + "0"];
    EXPECT_EQ(results(one.first, format), results(four.first, format)) << format;
    EXPECT_EQ(results(one.first, format), results(none.first, format)) << format;
    EXPECT_TRUE(one.second == four.second) << format << ": the traces differ";
    EXPECT_TRUE(one.second == none.second) << format << ": the in-process trace differs";
    EXPECT_GT(Lines(one.second).size(), 12u * 6 * 100) << format;
  }
  EXPECT_EQ(CsvRows(byJobs["csv1"].first).size(), 12u * SlotCount);
  // The run's own line, a line per race, the summary.
  EXPECT_EQ(Lines(byJobs["json1"].first).size(), 1u + 12 + 1);
  EXPECT_TRUE(byJobs["json1"].first.starts_with("{\"run\":{\"version\":"));
}

// Each maze six times, the brain files turned through the slots: every brain races once from each
// slot of every maze, and each race ends as the turned lineup's race in this process does.
TEST(RunnerProgram, RotationRacesEveryBrainOnceFromEachSlotOfEveryMaze) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup,
                   {SampleBrain("Mapper"), SampleBrain("Tremaux"), SampleBrain("LeftHand"),
                    SampleBrain("RightHand"), SampleBrain("Surveyor"), SampleBrain("NeuralAnt")});
  const std::string open = WriteOpenField(scratch);
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--generate", "1",
                              "--seed", "6", "--rotate", "--format", "csv", "--jobs", "3"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = CsvRows(run.out);
  ASSERT_EQ(rows.size(), 2u * SlotCount * SlotCount);
  const TBrainLineup brains = BindBrains({lineup.Path()});
  const TMaze mazes[] = {test::MazeOf(OpenField()), Generated(6)};
  for (std::size_t maze = 0; maze < 2; ++maze) {
    std::set<std::pair<std::string, std::string>> seen;  // slot, brain
    for (int rotation = 0; rotation < SlotCount; ++rotation) {
      TBrains turned{};
      for (int slot = 1; slot <= SlotCount; ++slot) {
        turned[static_cast<std::size_t>(slot - 1)] =
            brains[static_cast<std::size_t>(RacedBrain(slot, rotation) - 1)].get();
      }
      const auto turns = test::ArrivalTurns(mazes[maze], turned, 100000);
      const std::size_t race = maze * SlotCount + static_cast<std::size_t>(rotation);
      for (int slot = 1; slot <= SlotCount; ++slot) {
        const auto& row = rows[race * SlotCount + static_cast<std::size_t>(slot - 1)];
        const std::string what =
            "race " + std::to_string(race + 1) + " slot " + std::to_string(slot);
        EXPECT_EQ(row[0], std::to_string(race + 1)) << what;
        EXPECT_EQ(test::Column(row, "brain"), RacedFileName(slot, rotation)) << what;
        EXPECT_EQ(test::Column(row, "start"), std::to_string(slot + 1)) << what;
        EXPECT_EQ(test::Column(row, "turn"),
                  std::to_string(*turns[static_cast<std::size_t>(slot - 1)]))
            << what;
        seen.emplace(row[2], test::Column(row, "brain"));
      }
    }
    EXPECT_EQ(seen.size(), std::size_t{SlotCount * SlotCount}) << "maze " << maze + 1;
  }

  // Each maze is saved once, from the race that keeps the lineup as it is.
  const auto saved = scratch / "saved";
  const auto saving = RunRunner(
      {"--brains", lineup.Path().string(), "--maze", open, "--generate", "1", "--seed", "6",
       "--rotate", "--max-turns", "5", "--jobs", "3", "--save-mazes", saved.string(), "--quiet"},
      scratch);
  ASSERT_EQ(saving.status, 0) << saving.err;
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(saved))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"open.MAZ", "seed-6.MAZ"}));

  // The summary goes by brain: no slot column, a row per brain file.
  const auto text = RunRunner(
      {"--brains", lineup.Path().string(), "--maze", open, "--rotate", "--jobs", "2"}, scratch);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("1 maze file, each raced from all six slots in turn\nbrain "),
            std::string::npos)
      << text.out;
  const auto lines = Lines(text.out);
  for (int brain = 1; brain <= SlotCount; ++brain) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.starts_with(BrainFileName(brain) + " ") &&
                                     Squeezed(line).find(" 6/6 ") != std::string::npos;
                            }))
        << BrainFileName(brain) << "\n"
        << text.out;
  }
}

// Under --rotate the head-to-head difference is one per maze, the mean over its six races, and the
// interval is over the mazes: what the run prints is what its own CSV gives maze by maze.
TEST(RunnerProgram, UnderRotationTheHeadToHeadIntervalIsOverTheMazesOfTheCsv) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup,
                   {SampleBrain("Mapper"), SampleBrain("Tremaux"), SampleBrain("LeftHand"),
                    SampleBrain("RightHand"), SampleBrain("Surveyor"), SampleBrain("NeuralAnt")});
  const std::vector<std::string> arguments{"--brains",   lineup.Path().string(),
                                           "--generate", "10",
                                           "--seed",     "3",
                                           "--density",  "2",
                                           "--rotate",   "--quiet"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), more.begin(), more.end());
    const auto run = RunRunner(all, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  };
  // Black.so less Maroon.so, by maze and by race.
  std::map<std::uint64_t, std::map<std::string, std::int64_t>> turns;  // race, brain
  for (const auto& row : CsvRows(with({"--format", "csv"}))) {
    if (test::Column(row, "arrived") == "true")
      turns[std::stoull(row[0])][test::Column(row, "brain")] =
          std::stoll(test::Column(row, "turn"));
  }
  std::map<std::uint64_t, std::vector<double>> byMaze;
  std::vector<double> byRace;
  for (const auto& [race, arrived] : turns) {
    if (arrived.count("Black.so") == 0 || arrived.count("Maroon.so") == 0) continue;
    const double difference = static_cast<double>(arrived.at("Black.so") - arrived.at("Maroon.so"));
    byMaze[(race - 1) / SlotCount].push_back(difference);
    byRace.push_back(difference);
  }
  const auto interval = [](const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) sum += v;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    const double half = StudentT975(values.size() - 1) *
                        std::sqrt(squares / static_cast<double>(values.size() - 1) /
                                  static_cast<double>(values.size()));
    char text[96];
    std::snprintf(text, sizeof text, "%.1f %.1f .. %.1f", mean, mean - half, mean + half);
    return std::pair{std::string(text), half};
  };
  std::vector<double> means;
  for (const auto& [maze, differences] : byMaze) {
    double sum = 0;
    for (const double d : differences) sum += d;
    means.push_back(sum / static_cast<double>(differences.size()));
  }
  ASSERT_GE(means.size(), 5u);
  const auto [perMaze, mazeHalf] = interval(means);
  const auto [perRace, raceHalf] = interval(byRace);
  EXPECT_GT(mazeHalf, raceHalf * 1.2) << perMaze << " / " << perRace;

  const auto lines = Lines(with({}));
  const auto row = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Black.so   Maroon.so ");
  });
  ASSERT_NE(row, lines.end()) << test::FileText(scratch / "stdout.txt");
  EXPECT_TRUE(Squeezed(*row).ends_with(" " + perMaze)) << *row << "\nper maze: " << perMaze;
}

// A fault costs its own slot only; the other slots' rows are those of a race as any other.
TEST(RunnerProgram, ACrashOrAnExceptionCostsOnlyItsSlotInItsRace) {
  const TBrainFolder scratch;
  const std::string open = WriteOpenField(scratch);
  const auto left = SampleBrain("LeftHand");
  const std::string thrown =
      "the brain of ant #5 (Blue.so) threw an exception in YouAreNotFacingAWall at turn 1: not a "
      "std::exception";
  const struct {
    const char* what;
    std::vector<std::filesystem::path> lineup;
    std::vector<std::string> arguments;
    int slot;                          // the faulty one
    std::vector<std::string> crashes;  // its crash, by race; empty: none
  } cases[] = {
      // Reset and four turns make five calls a race, so the tenth comes in the second race's last
      // turn; the worker that runs that race again counts afresh and finishes the third.
      {"abort() on the tenth call",
       {left, left, TestBrain("Crasher"), left, left, left},
       {"--generate", "3", "--seed", "1", "--max-turns", "4", "--jobs", "1"},
       3,
       {"", "the brain of ant #3 (Red.so) crashed in YouAre", ""}},
      // The Thrower throws the first time it is not facing a wall: at once on the open field.
      {"an exception",
       {left, left, left, left, TestBrain("Thrower"), left},
       {"--maze", open, "--maze", open, "--jobs", "2"},
       5,
       {thrown, thrown}},
  };
  for (const auto& c : cases) {
    const TBrainFolder lineup;
    test::FillLineup(lineup, c.lineup);
    std::vector<std::string> arguments{"--brains", lineup.Path().string(), "--format", "csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunRunner(arguments, scratch);
    ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
    const auto rows = CsvRows(run.out);
    ASSERT_EQ(rows.size(), c.crashes.size() * SlotCount) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const bool faulty = static_cast<int>(i % SlotCount) + 1 == c.slot;
      const std::string crash = faulty ? c.crashes[i / SlotCount] : "";
      const std::string told = test::Column(rows[i], "crash");
      EXPECT_TRUE(crash.empty() ? told.empty() : told.starts_with(crash))
          << c.what << " row " << i << ": " << told;
      EXPECT_EQ(test::Column(rows[i], "arrived"),
                !crash.empty() || c.arguments[0] != "--maze" ? "false" : "true")
          << c.what << " row " << i;
      EXPECT_FALSE(test::Column(rows[i], "name").empty()) << c.what << " row " << i;
    }
  }

  // The summary counts the fault against its slot and says what happened.
  const TBrainFolder lineup;
  test::FillLineup(lineup, {left, left, TestBrain("Crasher"), left, left, left});
  const auto text = RunRunner({"--brains", lineup.Path().string(), "--generate", "3", "--seed", "1",
                               "--max-turns", "4", "--jobs", "1"},
                              scratch);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("3 generated mazes at \"Optimal Density\" (density 0), seeds 1 to 3\n"),
            std::string::npos)
      << text.out;
  // Three races ran, none with the Crasher home; one fault, its own.
  const auto lines = Lines(text.out);
  const auto red = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return Squeezed(line).starts_with("3 Red.so Crasher ");
  });
  ASSERT_NE(red, lines.end()) << text.out;
  std::vector<std::string> columns;
  std::istringstream words(*red);
  for (std::string word; words >> word;) columns.push_back(word);
  ASSERT_EQ(columns.size(), 13u) << *red;
  EXPECT_EQ(columns[3], "0/3") << *red;
  EXPECT_EQ(columns[11], "1") << *red;
  EXPECT_NE(text.out.find("\n1 fault:\n  race 2 (seed:2): the brain of ant #3 (Red.so) crashed in "
                          "YouAre"),
            std::string::npos)
      << text.out;
}

// Slot 1 answers bytes that need care and never moves; the Left Hands turn West, walk to the
// West wall and look South at every block, slot 2 reaching the wall and turning North.
TEST(RunnerProgram, TheTraceHasEveryDecisionWithTheAntAfterIt) {
  const TBrainFolder lineup, scratch;
  const auto left = SampleBrain("LeftHand");
  test::FillLineup(lineup, {TestBrain("Scribbler"), left, left, left, left, left});
  const std::string open = WriteOpenField(scratch);
  const std::string trace = (scratch / "trace.csv").string();
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--max-turns",
                              "6", "--trace", trace, "--format", "csv"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected{
      "race,turn,slot,question,answer,x,y,heading,fewest",
      "1,1,1,open,l,2,39,North,75",
      "1,1,2,open,L,3,39,West,74",
      "1,1,3,open,L,4,39,West,73",
      "1,1,4,open,L,5,39,West,72",
      "1,1,5,open,L,6,39,West,71",
      "1,1,6,open,L,7,39,West,70",
      "1,2,1,open,\\x00,2,39,North,75",
      "1,2,2,open,A,2,39,West,75",
      "1,2,3,open,A,3,39,West,74",
      "1,2,4,open,A,4,39,West,73",
      "1,2,5,open,A,5,39,West,72",
      "1,2,6,open,A,6,39,West,71",
      "1,3,1,open,\",\",2,39,North,75",
      "1,3,2,wall,L,2,39,South,75",
      "1,3,3,open,L,3,39,South,74",
      "1,3,4,open,L,4,39,South,73",
      "1,3,5,open,L,5,39,South,72",
      "1,3,6,open,L,6,39,South,71",
      "1,4,1,open,\"\"\"\",2,39,North,75",
      "1,4,2,wall,R,2,39,West,75",
      "1,4,3,wall,R,3,39,West,74",
      "1,4,4,wall,R,4,39,West,73",
      "1,4,5,wall,R,5,39,West,72",
      "1,4,6,wall,R,6,39,West,71",
      "1,5,1,open,\" \",2,39,North,75",
      "1,5,2,wall,R,2,39,North,75",
      "1,5,3,open,A,2,39,West,75",
      "1,5,4,open,A,3,39,West,74",
      "1,5,5,open,A,4,39,West,73",
      "1,5,6,open,A,5,39,West,72",
      "1,6,1,open,\\xc8,2,39,North,75",
      "1,6,2,open,A,2,38,North,74",
      "1,6,3,wall,L,2,39,South,75",
      "1,6,4,open,L,3,39,South,74",
      "1,6,5,open,L,4,39,South,73",
      "1,6,6,open,L,5,39,South,72",
  };
  const auto lines = Lines(FileText(trace));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  // Six invalid answers (the space and the lower-case letter too), and the name quoted.
  EXPECT_EQ(Lines(run.out)[1],
            "1," + open + ",1,Black.so,\"Scribbler, \"\"odd\"\"\",false,,,6,,75,2");
}

// The filters keep exactly those rows of the whole trace, for any number of jobs.
TEST(RunnerProgram, TraceFiltersKeepOnlyTheRowsOfTheRacesAndSlotsNamed) {
  const TBrainFolder scratch;
  const std::vector<std::string> run{"--brains", LINEUP_DIR,    "--generate", "4",      "--seed",
                                     "2",        "--max-turns", "30",         "--quiet"};
  const auto traced = [&](std::vector<std::string> filters, const char* jobs) {
    const std::string file = (scratch / "trace.csv").string();
    std::vector<std::string> arguments = run;
    arguments.insert(arguments.end(), {"--jobs", jobs, "--trace", file});
    arguments.insert(arguments.end(), filters.begin(), filters.end());
    const auto ran = RunRunner(arguments, scratch);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return Lines(FileText(file));
  };
  const auto whole = traced({}, "1");
  ASSERT_EQ(whole.size(), 1u + 4 * 30 * SlotCount);
  std::vector<std::string> expected{whole[0]};
  for (std::size_t i = 1; i < whole.size(); ++i) {
    const auto fields = CsvRows("header\n" + whole[i])[0];
    const int race = std::stoi(fields[0]);
    const int slot = std::stoi(fields[2]);
    if (race >= 2 && race <= 3 && (slot == 2 || slot == 4 || slot == 5))
      expected.push_back(whole[i]);
  }
  ASSERT_EQ(expected.size(), 1u + 2 * 30 * 3);
  for (const char* jobs : {"1", "3"}) {
    EXPECT_EQ(traced({"--trace-slots", "2,4-5", "--trace-races", "3,2"}, jobs), expected) << jobs;
  }
  std::vector<std::string> past = run;
  past.insert(past.end(), {"--trace", (scratch / "t.csv").string(), "--trace-races", "2,5"});
  const auto refused = RunRunner(past, scratch);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "skitterun-race: --trace-races names race 5, but the run has 4\n");
}

TEST(RunnerProgram, SavedMazesLoadBackToTheGridsThatWereRaced) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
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

// The window's dialogs for a test that loads one maze and expects no error box.
class TLoadOnly final : public TDialogs {
 public:
  explicit TLoadOnly(QString file) : file_(std::move(file)) {}
  std::optional<QString> OpenMazeFile(QWidget*) override { return file_; }
  std::optional<QString> SaveMazeFile(QWidget*) override { return std::nullopt; }
  void ShowMessage(QWidget*, const QString&) override {}
  void ShowError(QWidget*, const QString& text) override { ADD_FAILURE() << text.toStdString(); }
  bool WaitForBrain(QWidget*, const TSlowCall&) override { return false; }

 private:
  QString file_;
};

// The window on the same maze and brains, stepped as often, shows exactly the snapshot's pixels:
// three Right Hands in the lounge and three Left Hands still on their way.
TEST(RunnerProgram, TheSnapshotIsTheBoardAsTheWindowShowsIt) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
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

  // A race in which a brain faulted has its snapshot all the same: the others raced on.
  const TBrainFolder crashing;
  const auto left = SampleBrain("LeftHand");
  test::FillLineup(crashing, {left, left, left, left, left, TestBrain("EarlyCrasher")});
  const std::string faulted = (scratch / "faulted.png").string();
  const auto crashed = RunRunner(
      {"--brains", crashing.Path().string(), "--maze", open, "--snapshot", faulted, "--quiet"},
      scratch);
  EXPECT_EQ(crashed.status, 0) << crashed.err;
  EXPECT_EQ(QImage(QString::fromStdString(faulted)).size(), QSize(BoardWidth, BoardImageHeight));
}

// The board of any race at the end of any turn is the window's on that maze, stepped as often:
// turn 0 shows the ants just placed, a turn past the race's end the end.
TEST(RunnerProgram, TheSnapshotAtARacesTurnIsTheBoardTheWindowShowsThen) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  const std::string open = WriteOpenField(scratch);
  const std::string walled = (scratch / "walled.MAZ").string();
  SaveMaze(Generated(3), walled);
  const TBrainLineup brains = BindBrains({lineup.Path()});
  const auto shown = [&](const std::string& maze, int turns) {
    TLoadOnly dialogs(QString::fromStdString(maze));
    TFaceForm window(BrainPointers(brains), dialogs);
    window.LoadButtonClick();
    for (int i = 0; i < SlotCount; ++i) window.RandomizeTimerTimer();
    for (int turn = 0; turn < turns; ++turn) window.StepButtonClick();
    return window.MazeBox().Pixels().convertToFormat(QImage::Format_RGB32);
  };
  const auto snapshot = [&](const std::string& at) {
    const std::string png = (scratch / "at.png").string();
    const auto run =
        RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--maze", walled, "--maze",
                   open, "--snapshot", png, "--snapshot-at", at, "--quiet", "--jobs", "2"},
                  scratch);
    EXPECT_EQ(run.status, 0) << at << "\n" << run.err;
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  };
  const struct {
    const char* at;
    const std::string& maze;
    int turns;
  } cases[] = {
      {"2:0", walled, 0}, {"2:7", walled, 7}, {"2:300", walled, 300}, {"1:120", open, 120}};
  for (const auto& c : cases) {
    const QImage image = snapshot(c.at);
    ASSERT_EQ(image.size(), QSize(BoardWidth, BoardImageHeight)) << c.at;
    EXPECT_TRUE(image == shown(c.maze, c.turns)) << c.at << ": not the window's board";
  }
  // Placed, the six ants stand on the start line, each in its colour.
  const QImage placed = snapshot("2:0");
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const TColor colour = RacerColors[static_cast<std::size_t>(slot - 1)];
    int matching = 0;
    for (int px = BlockOrigin(slot + 1); px < BlockOrigin(slot + 2); ++px) {
      for (int py = BlockOrigin(39); py < BlockOrigin(40); ++py)
        matching += placed.pixel(px, py) == qRgb(colour.r, colour.g, colour.b);
    }
    EXPECT_GT(matching, 10) << "slot " << slot;
  }
  // Without a turn, or with one past the end, the race's end.
  const QImage end = snapshot("1");
  EXPECT_TRUE(end == snapshot("1:100000"));
  EXPECT_FALSE(end == snapshot("1:120"));

  std::vector<std::string> past{"--brains",   lineup.Path().string(),       "--maze",        open,
                                "--snapshot", (scratch / "x.png").string(), "--snapshot-at", "2"};
  const auto refused = RunRunner(past, scratch);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(Lines(refused.err)[0], "skitterun-race: --snapshot-at names race 2, but the run has 1");
}

TEST(RunnerProgram, FilesOrBrainsThatCannotBeUsedStopTheRunBeforeItStarts) {
  const TBrainFolder lineup, scratch, empty;
  test::FillLineup(lineup, Followers());
  const std::string brains = lineup.Path().string();
  const std::string missing = (scratch / "missing.MAZ").string();
  const std::string blocker = WriteOpenField(scratch);
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--brains", brains, "--maze", missing},
       "skitterun-race: Cannot open maze file \"" + missing + "\": No such file or directory\n"},
      {{"--brains", brains, "--maze", "/dev/null"},
       "skitterun-race: Cannot open maze file \"/dev/null\": it is not a regular file but a "
       "character device\n"},
      {{"--brains", brains, "--generate", "1", "--trace", blocker + "/t.csv"},
       "skitterun-race: Cannot write \"" + blocker + "/t.csv\": Not a directory\n"},
      {{"--brains", brains, "--generate", "1", "--save-mazes", blocker},
       "skitterun-race: Cannot create the folder \"" + blocker + "\": Not a directory\n"},
      // The snapshot's target is tried without being made or emptied.
      {{"--brains", brains, "--generate", "1", "--snapshot", blocker + "/s.png"},
       "skitterun-race: Cannot write \"" + blocker + "/s.png\": Not a directory\n"},
      {{"--brains", brains, "--generate", "1", "--snapshot", missing + "/s.png"},
       "skitterun-race: Cannot write \"" + missing + "/s.png\": No such file or directory\n"},
      {{"--brains", brains, "--generate", "1", "--snapshot", scratch.Path().string()},
       "skitterun-race: Cannot write \"" + scratch.Path().string() + "\": Is a directory\n"},
      {{"--brains", empty.Path().string(), "--generate", "1", "--format", "csv", "--quiet"},
       "skitterun-race: Skitterun cannot start: 6 of the 6 brain libraries could not be bound.\n"},
      // Folders that take no file, found out before the first race rather than after it.
      {{"--brains", brains, "--generate", "1", "--record", blocker},
       "skitterun-race: Cannot create the folder \"" + blocker + "\": Not a directory\n"},
      {{"--brains", brains, "--generate", "1", "--record", blocker + "/records"},
       "skitterun-race: Cannot create the folder \"" + blocker + "/records\": Not a directory\n"},
      // Not even root may make a file there.
      {{"--brains", brains, "--generate", "1", "--record", "/proc/self"},
       "skitterun-race: Cannot write race records into \"/proc/self\": "},
      {{"--brains", brains, "--generate", "1", "--save-mazes", "/proc/self"},
       "skitterun-race: Cannot write mazes into \"/proc/self\": "},
  };
  for (const auto& c : cases) {
    // A run that waits for something would hang the tests: it fails them.
    const auto run =
        test::WaitRunner(test::StartRunner(c.arguments, scratch), std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
  }
  // A folder its owner may not write into, where permissions hold.
  if (geteuid() != 0) {
    const std::filesystem::path closed = scratch / "closed";
    std::filesystem::create_directory(closed);
    std::filesystem::permissions(closed, std::filesystem::perms(0555));
    const auto run = RunRunner(
        {"--brains", brains, "--generate", "1", "--record", closed.string(), "--format", "csv"},
        scratch);
    std::filesystem::permissions(closed, std::filesystem::perms(0755));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "skitterun-race: Cannot write race records into \"" + closed.string() +
                           "\": Permission denied\n");
  }
}

// The check binds as a race does: a slot file that is a device is refused, never loaded.
TEST(RunnerProgram, CheckRefusesASlotFileThatIsNotARegularFile) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  std::filesystem::remove(lineup / "Red.so");
  std::filesystem::create_symlink("/dev/zero", lineup / "Red.so");
  const auto run = RunRunner({"--check", "--brains", lineup.Path().string()}, scratch);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\nSlot 3 (Red): " + (lineup / "Red.so").string() +
                         " is not a regular file but a character device.\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("1 of the six slots is not usable\n")) << run.out;
  // A race, whose JSON fingerprints the slot files, does not read the device either.
  const auto raced = test::WaitRunner(
      test::StartRunner({"--brains", lineup.Path().string(), "--generate", "1", "--format", "json"},
                        scratch),
      std::chrono::seconds(60));
  EXPECT_EQ(raced.status, 1);
  EXPECT_EQ(raced.out, "");
  EXPECT_NE(raced.err.find("is not a regular file but a character device"), std::string::npos)
      << raced.err;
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
  EXPECT_NE(run.out.find("\nlooked in: " + lineup.Path().string() + " "), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\n3 of the six slots are not usable\n")) << run.out;

  const auto good = RunRunner({"--check", "--brains", LINEUP_DIR}, scratch);
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_TRUE(good.out.ends_with("all six brains are usable\n")) << good.out;
}

// A brain runs as the user, so the runner keeps other processes of the user out of its descriptors
// (its results, its workers' sockets) from its first step.
TEST(RunnerProgram, IsClosedToOtherProcessesOfItsUser) {
  EXPECT_FALSE(test::DescriptorsOpenToItsUser(RUNNER_PROGRAM, {"--version"}));
}

// A worker, closed to other processes as the runner is, still loads a linked slot file from a
// private copy through /proc/<pid>/fd, which dladdr names by the slot file.
TEST(RunnerProgram, AWorkerLoadsALinkedSlotFileThatStillFindsItsFolder) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  lineup.Copy(TestBrain("Locator"), "Red.so");
  std::filesystem::remove(lineup / "Blue.so");
  std::filesystem::create_symlink("Red.so", lineup / "Blue.so");
  const auto run = RunRunner({"--brains", lineup.Path().string(), "--generate", "1", "--seed", "1",
                              "--max-turns", "3", "--format", "csv"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = CsvRows(run.out);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(test::Column(rows[2], "name"), (lineup / "Red.so").string());
  EXPECT_EQ(test::Column(rows[4], "name"), (lineup / "Blue.so").string());
}

}  // namespace
}  // namespace skitterun
