// What a run writes and what it never destroys: the snapshot's target, the saved mazes, the files
// it reads, outputs that fail part-way, a run told to stop, and text a terminal would obey.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "plugin/brain_host.h"
#include "runner/picture_helper.h"
#include "runner/runner_support.h"
#include "support/grids.h"

namespace skitterun {
namespace {

namespace fs = std::filesystem;
using namespace test;

TWallGrid GeneratedGrid(std::uint64_t seed) {
  TRandom random;
  TMaze maze;
  GenerateMaze(maze, random, DensityLevel(0).walls, seed);
  return maze.Grid();
}

std::string WriteMaze(const fs::path& file, const TWallGrid& grid) {
  fs::create_directories(file.parent_path());
  SaveMaze(test::MazeOf(grid), file.string());
  return file.string();
}

std::vector<fs::path> Followers() {
  const auto left = SampleBrain("LeftHand");
  const auto right = SampleBrain("RightHand");
  return {left, left, left, right, right, right};
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// What a save or a replacement left behind by mistake: its temporary files are hidden.
std::set<std::string> Hidden(const fs::path& folder) {
  std::set<std::string> hidden;
  for (const std::string& name : Names(folder)) {
    if (name.starts_with(".")) hidden.insert(name);
  }
  return hidden;
}

bool IsPng(const std::string& bytes) {
  return bytes.starts_with("\x89PNG\r\n\x1A\n");
}

// The races a summary says it finished, from its first line: "12 races in" or "12 of 900 races".
std::uint64_t SummaryRaces(const std::string& summary) {
  return std::stoull(summary.substr(0, summary.find(' ')));
}

TEST(RunnerOutputs, TheSnapshotReplacesAFileOnlyWithAPicture) {
  const TBrainFolder followers, unbound, scratch;
  test::FillLineup(followers, Followers());
  const std::string open = WriteMaze(scratch / "open.MAZ", OpenField());
  const std::string earlier = "the picture of an earlier run";
  // A maze the run cannot save ends it before its race.
  const fs::path unsaved = scratch / "unsaved";
  fs::create_directories(unsaved);
  ASSERT_EQ(mkfifo((unsaved / "open.MAZ").c_str(), 0644), 0);
  const struct {
    const char* what;
    const TBrainFolder& lineup;
    std::vector<std::string> extra;
    int status;
  } runs[] = {
      {"a run that ends", followers, {}, 0},
      {"a run that fails", followers, {"--save-mazes", unsaved.string()}, 1},
      {"a run whose brains cannot be bound", unbound, {}, 1},
  };
  enum TTarget { File, Link, DanglingLink };
  for (const auto& run : runs) {
    for (const TTarget target : {File, Link, DanglingLink}) {
      const std::string what = std::string(run.what) + ", target " + std::to_string(target);
      const TBrainFolder folder;
      const fs::path file = folder / "board.png";
      fs::path given = file;
      if (target != DanglingLink) {
        folder.Write("board.png", earlier);
        fs::permissions(file, fs::perms(0604));
      }
      if (target != File) {
        given = folder / "link.png";
        fs::create_symlink("board.png", given);
      }
      std::vector<std::string> arguments{
          "--brains", run.lineup.Path().string(), "--maze", open, "--snapshot", given.string(),
          "--quiet"};
      arguments.insert(arguments.end(), run.extra.begin(), run.extra.end());
      const auto ran = RunRunner(arguments, scratch);
      EXPECT_EQ(ran.status, run.status) << what << "\n" << ran.err;
      if (run.status == 0) {
        EXPECT_TRUE(IsPng(FileText(file))) << what;
        if (target != DanglingLink) {
          EXPECT_EQ(fs::status(file).permissions(), fs::perms(0604)) << what;
        }
      } else if (target == DanglingLink) {
        EXPECT_FALSE(fs::exists(file)) << what;
      } else {
        EXPECT_EQ(FileText(file), earlier) << what;
      }
      if (target != File) {
        EXPECT_TRUE(fs::is_symlink(given)) << what;
      }
      EXPECT_EQ(Hidden(folder.Path()), std::set<std::string>{}) << what;
    }
  }
}

// Pictures are drawn by a helper program found beside the runner: without it, a run that asks for
// one says so and fails, and its results stand.
TEST(RunnerOutputs, ARunWithoutItsPictureHelperSaysSoAndKeepsItsResults) {
  if (fs::exists(FindHelperProgram(PictureHelperName)))
    GTEST_SKIP() << "a picture helper is installed, where any copy of the runner finds it";
  const TBrainFolder followers, alone, scratch;
  test::FillLineup(followers, Followers());
  const fs::path runner = alone / "skitterun-race";
  fs::copy_file(RUNNER_PROGRAM, runner);
  const std::string open = WriteMaze(scratch / "open.MAZ", OpenField());
  for (const std::string output : {"--snapshot", "--report"}) {
    const fs::path picture = scratch / (output == "--snapshot" ? "board.png" : "page.html");
    const auto ran =
        RunRunner({"--brains", followers.Path().string(), "--maze", open, output, picture.string(),
                   "--format", "csv", "--quiet"},
                  scratch, {.stdoutFile = {}, .ownGroup = false, .program = runner.string()});
    EXPECT_EQ(ran.status, 1) << output << "\n" << ran.err;
    EXPECT_NE(ran.err.find("Cannot start the picture helper"), std::string::npos) << ran.err;
    EXPECT_EQ(CsvRows(ran.out).size(), std::size_t{SlotCount}) << output;
    EXPECT_FALSE(fs::exists(picture)) << output;
  }
}

// Old runs emptied the target at the start and deleted it when there was no picture: as root, on
// /dev/null, that was /dev/null.
TEST(RunnerOutputs, ADevicePipeOrStandardOutputAsTheSnapshotIsWrittenIntoAndStays) {
  const TBrainFolder followers, scratch, folder;
  test::FillLineup(followers, Followers());
  const std::string open = WriteMaze(scratch / "open.MAZ", OpenField());
  const fs::path unsaved = scratch / "unsaved";
  fs::create_directories(unsaved);
  ASSERT_EQ(mkfifo((unsaved / "open.MAZ").c_str(), 0644), 0);

  // A device of our own when we may make one; the system's only when we could not delete it.
  const dev_t null = makedev(1, 3);
  std::string device = "/dev/null";
  if (geteuid() == 0) {
    device = (folder / "null").string();
    if (mknod(device.c_str(), S_IFCHR | 0666, null) != 0) device.clear();
  }
  for (const bool fails : {false, true}) {
    if (device.empty()) break;  // root, and no device of our own
    std::vector<std::string> arguments{
        "--brains", followers.Path().string(), "--maze", open, "--snapshot", device, "--quiet"};
    if (fails) arguments.insert(arguments.end(), {"--save-mazes", unsaved.string()});
    const auto run = RunRunner(arguments, scratch);
    EXPECT_EQ(run.status, fails ? 1 : 0) << run.err;
    struct stat after {};
    ASSERT_EQ(stat(device.c_str(), &after), 0) << device << " is gone";
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, null);
  }

  // A pipe is written into. Its reader is there before the run, as a FIFO nobody reads is refused.
  const std::string pipe = (folder / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int readEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  std::string piped;
  std::thread reader([&] {
    // Until the runner has opened the pipe and closed it again, or a minute has passed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool opened = false; std::chrono::steady_clock::now() < until;) {
      pollfd ready{readEnd, POLLIN, 0};
      if (::poll(&ready, 1, 1000) < 0) break;
      char chunk[4096];
      const ssize_t got = ::read(readEnd, chunk, sizeof chunk);
      if (got > 0) piped.append(chunk, static_cast<std::size_t>(got));
      opened = opened || got > 0;
      if (got == 0 && opened) break;
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto run = RunRunner(
      {"--brains", followers.Path().string(), "--maze", open, "--snapshot", pipe, "--quiet"},
      scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  reader.join();
  ::close(readEnd);
  EXPECT_TRUE(IsPng(piped));
  EXPECT_TRUE(fs::is_fifo(pipe));

  // The file behind standard output is the shell's: the picture goes after the summary.
  const auto out = RunRunner(
      {"--brains", followers.Path().string(), "--maze", open, "--snapshot", "/dev/stdout"},
      scratch);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(out.out.starts_with("1 race in ")) << out.out.substr(0, 100);
  const std::size_t png = out.out.find("\x89PNG");
  ASSERT_NE(png, std::string::npos);
  EXPECT_TRUE(out.out.substr(0, png).ends_with("with its 95% confidence interval (paired).\n"));
  EXPECT_EQ(Hidden(scratch.Path()), std::set<std::string>{});
}

// Which name a maze gets is decided before the races, so it cannot depend on which worker saves
// first.
TEST(RunnerOutputs, MazesOfOneNameAreSavedUnderDistinctNamesForAnyNumberOfJobs) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  const std::vector<std::string> inputs{
      WriteMaze(scratch / "a" / "x.MAZ", GeneratedGrid(101)),
      WriteMaze(scratch / "b" / "x.MAZ", GeneratedGrid(102)),
      WriteMaze(scratch / "c" / "X.maz", GeneratedGrid(103)),
      WriteMaze(scratch / "d" / "seed-3.MAZ", GeneratedGrid(104)),
  };
  const std::map<std::string, TWallGrid> expected{
      {"x.MAZ", ReadMazeFile(inputs[0])},   {"x-2.MAZ", ReadMazeFile(inputs[1])},
      {"X-3.maz", ReadMazeFile(inputs[2])}, {"seed-3.MAZ", ReadMazeFile(inputs[3])},
      {"seed-3-2.MAZ", GeneratedGrid(3)},   {"seed-4.MAZ", GeneratedGrid(4)},
  };
  for (const char* jobs : {"1", "4"}) {
    const fs::path saved = scratch / (std::string("saved-") + jobs);
    std::vector<std::string> arguments{
        "--brains",     lineup.Path().string(), "--generate", "2",  "--seed",      "3",
        "--save-mazes", saved.string(),         "--jobs",     jobs, "--max-turns", "10",
        "--quiet"};
    for (const std::string& input : inputs) arguments.insert(arguments.end(), {"--maze", input});
    const auto run = RunRunner(arguments, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> names;
    for (const auto& [name, grid] : expected) {
      names.insert(name);
      EXPECT_TRUE(ReadMazeFile((saved / name).string()) == grid) << jobs << " jobs: " << name;
    }
    EXPECT_EQ(Names(saved), names) << jobs << " jobs";
  }
}

// A save is the runner's own output, not a brain's doing: it ends the run as a failed write does.
TEST(RunnerOutputs, AMazeThatCannotBeSavedEndsTheRunWithItsReason) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  const fs::path saved = scratch / "saved";
  fs::create_directories(saved);
  ASSERT_EQ(mkfifo((saved / "seed-2.MAZ").c_str(), 0644), 0);
  const auto run =
      RunRunner({"--brains", lineup.Path().string(), "--generate", "3", "--seed", "1",
                 "--save-mazes", saved.string(), "--max-turns", "10", "--format", "csv"},
                scratch);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Cannot write maze file \"" + (saved / "seed-2.MAZ").string() +
                         "\": it is not a regular file but a FIFO"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(CsvRows(run.out).size(), std::size_t{SlotCount}) << run.out;  // race 1 alone ran
}

TEST(RunnerOutputs, NoOutputIsWrittenOverAMazeFileTheRunReads) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  const fs::path in = scratch / "in";
  const std::string input = WriteMaze(in / "m.MAZ", GeneratedGrid(7));
  const std::string bytes = FileText(input);
  const fs::path alias = scratch / "alias";  // the same folder by another name
  fs::create_directory_symlink(in, alias);
  const fs::path out = scratch / "out";
  fs::create_directory(out);
  fs::create_symlink(input, out / "seed-5.MAZ");
  // A record of an earlier run, raced as a maze: the records' folder is where it lies.
  const fs::path records = scratch / "records";
  const std::string record = WriteMaze(records / "race-2.skrace", GeneratedGrid(8));
  const std::string recordBytes = FileText(record);
  const fs::path linked = scratch / "linked";  // a record's name that leads to the input
  fs::create_directory(linked);
  fs::create_symlink(input, linked / "race-1.skrace");
  const struct {
    std::vector<std::string> arguments;
    std::string option;
    fs::path written;
    std::string over = {};  // none: the maze file `input`
  } cases[] = {
      {{"--save-mazes", in.string()}, "--save-mazes", in / "m.MAZ"},
      {{"--save-mazes", alias.string()}, "--save-mazes", alias / "m.MAZ"},
      {{"--save-mazes", (in / "." / "").string()}, "--save-mazes", in / "." / "" / "m.MAZ"},
      {{"--save-mazes", out.string(), "--generate", "1", "--seed", "5"},
       "--save-mazes",
       out / "seed-5.MAZ"},
      {{"--trace", input}, "--trace", input},
      {{"--snapshot", (alias / "m.MAZ").string()}, "--snapshot", alias / "m.MAZ"},
      // Race 2 is the second maze's: the file race-2.skrace itself.
      {{"--maze", record, "--record", records.string()}, "--record", record, record},
      {{"--maze", record, "--record", (scratch / "." / "records").string()},
       "--record",
       scratch / "." / "records" / "race-2.skrace",
       record},
      // Through the link as given: a record in its place would replace what the run read.
      {{"--maze", (linked / "race-1.skrace").string(), "--record", linked.string()},
       "--record",
       linked / "race-1.skrace",
       (linked / "race-1.skrace").string()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{
        "--brains", lineup.Path().string(), "--maze", input, "--format", "csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunRunner(arguments, scratch);
    EXPECT_EQ(run.status, 2) << c.written;
    EXPECT_EQ(run.err, "skitterun-race: " + c.option + " would write \"" + c.written.string() +
                           "\" over \"" + (c.over.empty() ? input : c.over) +
                           "\", a maze file this run reads\n");
    EXPECT_EQ(run.out, "") << c.written;
    EXPECT_EQ(FileText(input), bytes) << c.written;
    EXPECT_EQ(FileText(record), recordBytes) << c.written;
    EXPECT_EQ(Hidden(in), std::set<std::string>{}) << c.written;
    EXPECT_EQ(Hidden(records), std::set<std::string>{}) << c.written;
  }
  // A record of a race another shard runs is no file of this run.
  const auto shard =
      RunRunner({"--brains", lineup.Path().string(), "--maze", input, "--maze", record, "--record",
                 records.string(), "--shard", "1/2", "--format", "csv"},
                scratch);
  EXPECT_EQ(shard.status, 0) << shard.err;
  EXPECT_EQ(FileText(record), recordBytes);
  EXPECT_TRUE(fs::is_regular_file(records / "race-1.skrace"));
}

// As the brains' libraries are bound only as each worker starts, one replaced would race as
// something else in the next worker, or in the next run.
TEST(RunnerOutputs, NoOutputIsWrittenOverABrainLibraryTheRunRaces) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  const fs::path alias = scratch / "alias";
  fs::create_directory_symlink(lineup.Path(), alias);
  const fs::path linked = scratch / "linked";  // slot files that are links to the libraries
  fs::create_directory(linked);
  for (int slot = 1; slot <= SlotCount; ++slot)
    fs::create_symlink(lineup / BrainFileName(slot), linked / BrainFileName(slot));
  // A maze saved under its own name, which here is a slot file's.
  const std::string maze = WriteMaze(scratch / "mazes" / "Green.so", GeneratedGrid(9));
  const struct {
    std::string brains;
    std::vector<std::string> arguments;
    std::string option;
    fs::path written;
    fs::path over;
    std::string role;
  } cases[] = {
      {lineup.Path(),
       {"--trace", (lineup / "Red.so").string()},
       "--trace",
       lineup / "Red.so",
       lineup / "Red.so",
       "slot 3 (Red)"},
      {lineup.Path(),
       {"--snapshot", (alias / "Black.so").string()},
       "--snapshot",
       alias / "Black.so",
       lineup / "Black.so",
       "slot 1 (Black)"},
      {lineup.Path(),
       {"--maze", maze, "--save-mazes", lineup.Path().string()},
       "--save-mazes",
       lineup / "Green.so",
       lineup / "Green.so",
       "slot 4 (Green)"},
      // The library a link leads to is the one the loader reads.
      {linked,
       {"--trace", (lineup / "Fuchsia.so").string()},
       "--trace",
       lineup / "Fuchsia.so",
       linked / "Fuchsia.so",
       "slot 6 (Fuchsia)"},
  };
  std::map<std::string, std::string> libraries;
  for (int slot = 1; slot <= SlotCount; ++slot)
    libraries[BrainFileName(slot)] = FileText(lineup / BrainFileName(slot));
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"--brains", c.brains, "--generate", "1", "--format", "csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunRunner(arguments, scratch);
    EXPECT_EQ(run.status, 2) << c.written;
    EXPECT_EQ(run.err, "skitterun-race: " + c.option + " would write \"" + c.written.string() +
                           "\" over \"" + c.over.string() + "\", the brain library of " + c.role +
                           " this run races\n");
    EXPECT_EQ(run.out, "") << c.written;
    for (const auto& [name, bytes] : libraries)
      EXPECT_TRUE(FileText(lineup / name) == bytes) << c.written << ": " << name;
    EXPECT_EQ(Hidden(lineup.Path()), std::set<std::string>{}) << c.written;
  }
}

// Written one after the other, the later would replace the earlier.
TEST(RunnerOutputs, NoTwoOutputsWriteOneFile) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  const fs::path out = scratch / "out";
  fs::create_directory(out);
  const fs::path alias = scratch / "alias";
  fs::create_directory_symlink(out, alias);
  const std::string named = WriteMaze(scratch / "mazes" / "race-1.skrace", GeneratedGrid(11));
  const struct {
    std::vector<std::string> arguments;
    std::string option;
    fs::path written;
    fs::path over;
    std::string other;
  } cases[] = {
      // Neither there yet: the same place in the same folder.
      {{"--trace", (out / "t.csv").string(), "--snapshot", (alias / "t.csv").string()},
       "--snapshot",
       alias / "t.csv",
       out / "t.csv",
       "--trace"},
      {{"--trace", (out / "race-1.skrace").string(), "--record", alias.string()},
       "--trace",
       out / "race-1.skrace",
       alias / "race-1.skrace",
       "--record"},
      {{"--snapshot", (out / "seed-5.MAZ").string(), "--save-mazes", out.string(), "--seed", "5"},
       "--snapshot",
       out / "seed-5.MAZ",
       out / "seed-5.MAZ",
       "--save-mazes"},
      // A maze saved under its own name, which is a record's.
      {{"--maze", named, "--save-mazes", out.string(), "--record", out.string()},
       "--save-mazes",
       out / "race-1.skrace",
       out / "race-1.skrace",
       "--record"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{
        "--brains", lineup.Path().string(), "--generate", "1", "--format", "csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunRunner(arguments, scratch);
    EXPECT_EQ(run.status, 2) << c.written;
    EXPECT_EQ(run.err, "skitterun-race: " + c.option + " would write \"" + c.written.string() +
                           "\" over \"" + c.over.string() + "\", which " + c.other + " writes\n");
    EXPECT_EQ(Names(out), std::set<std::string>{}) << c.written;
  }
  // Both there, by two names.
  std::ofstream(out / "t.csv") << "an earlier trace";
  fs::create_hard_link(out / "t.csv", scratch / "hard.csv");
  const auto run =
      RunRunner({"--brains", lineup.Path().string(), "--generate", "1", "--trace",
                 (scratch / "hard.csv").string(), "--snapshot", (out / "t.csv").string()},
                scratch);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "skitterun-race: --snapshot would write \"" + (out / "t.csv").string() +
                         "\" over \"" + (scratch / "hard.csv").string() +
                         "\", which --trace writes\n");
  EXPECT_EQ(FileText(out / "t.csv"), "an earlier trace");
}

// The record folder is the user's, its entries anyone's who may write there: a record never goes
// through a link, so what a planted link leads to is never written.
TEST(RunnerOutputs, ARecordReplacesALinkPlantedInItsFolderNotWhatItLeadsTo) {
  const TBrainFolder scratch;
  const fs::path records = scratch / "records";
  fs::create_directory(records);
  const fs::path outside = scratch / "outside.txt";
  std::ofstream(outside) << "not a record";
  fs::create_symlink(outside, records / "race-1.skrace");
  const fs::path nowhere = scratch / "nowhere" / "made.txt";
  fs::create_symlink(nowhere, records / "race-2.skrace");  // leads to no file
  const fs::path elsewhere = scratch / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, records / "race-3.skrace");
  const auto run = RunRunner({"--brains", LINEUP_DIR, "--generate", "3", "--seed", "4", "--record",
                              records.string(), "--max-turns", "50", "--format", "csv"},
                             scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileText(outside), "not a record");
  EXPECT_FALSE(fs::exists(scratch / "nowhere"));
  EXPECT_EQ(Names(elsewhere), std::set<std::string>{});
  for (const char* name : {"race-1.skrace", "race-2.skrace", "race-3.skrace"}) {
    EXPECT_FALSE(fs::is_symlink(records / name)) << name;
    EXPECT_TRUE(FileText(records / name).starts_with("skitterun race record ")) << name;
  }
  EXPECT_EQ(Hidden(records), std::set<std::string>{});
}

TEST(RunnerOutputs, AnOutputThatFailsPartWayStillLeavesTheSummaryOfTheRacesFinished) {
  const TBrainFolder scratch;
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string stdoutFile;
    std::string failed;
    bool summaryOnStdout;
    bool partWay;  // the trace of 30 races is far more than a write's buffer
  } cases[] = {
      {"the trace, CSV results",
       {"--trace", "/dev/full", "--format", "csv"},
       "",
       "\"/dev/full\"",
       false,
       true},
      {"the trace, JSON results",
       {"--trace", "/dev/full", "--format", "json"},
       "",
       "\"/dev/full\"",
       false,
       true},
      {"the trace, text results", {"--trace", "/dev/full"}, "", "\"/dev/full\"", true, true},
      {"CSV results", {"--format", "csv"}, "/dev/full", "standard output", false, false},
      {"text results", {}, "/dev/full", "standard output", false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"--brains", LINEUP_DIR, "--generate", "30",
                                       "--seed",   "1",        "--jobs",     "2"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = RunRunner(arguments, scratch, {.stdoutFile = c.stdoutFile});
    EXPECT_EQ(run.status, 1) << c.what;
    const std::string failure =
        "skitterun-race: Cannot write " + c.failed + ": No space left on device\n";
    EXPECT_TRUE(run.err.ends_with(failure)) << c.what << "\n" << run.err;
    const std::string summary =
        c.summaryOnStdout ? run.out : run.err.substr(0, run.err.size() - failure.size());
    EXPECT_NE(summary.find("\n30 generated mazes at \"Optimal Density\""), std::string::npos)
        << c.what << "\n"
        << summary;
    EXPECT_TRUE(summary.ends_with("repeat with --seed 1\n")) << c.what << "\n" << summary;
    const std::uint64_t races = SummaryRaces(summary);
    if (c.partWay) {
      EXPECT_TRUE(summary.starts_with(std::to_string(races) + " of 30 races in ")) << c.what;
      EXPECT_LT(races, 30u) << c.what;
    } else {
      EXPECT_TRUE(summary.starts_with("30 races in ")) << c.what;
    }
    // The results of the races counted are all there.
    if (c.arguments.size() == 4 && c.arguments[3] == "csv") {
      EXPECT_EQ(CsvRows(run.out).size(), races * SlotCount) << c.what;
    } else if (c.arguments.size() == 4) {
      EXPECT_EQ(Lines(run.out).size(), races + 1) << c.what;  // the run's line first
    }
  }
}

// Old runs emptied the trace as they started, so a run that failed lost the last good trace.
TEST(RunnerOutputs, TheTraceTakesTheOldOnesPlaceOnlyOnceTheRunHasRacedAndWrittenItWhole) {
  enum TEnd { Raced, FailsAtItsFirstRace, TraceTooLarge };
  const struct {
    const char* what;
    TEnd end;
    std::vector<std::string> extra;
  } cases[] = {
      {"a run that races", Raced, {}},
      // The first race's maze cannot be saved: a folder has its name.
      {"a run that fails at its first race", FailsAtItsFirstRace, {"--save-mazes"}},
      // 30 races of trace are far more than 64 KiB, while standard output stays below.
      {"a trace that cannot be written whole", TraceTooLarge, {"--format", "csv"}},
  };
  for (const auto& c : cases) {
    const TBrainFolder scratch;
    const fs::path traces = scratch / "traces";
    fs::create_directory(traces);
    fs::create_directories(scratch / "saved" / "seed-1.MAZ");
    const fs::path trace = traces / "trace.csv";
    std::ofstream(trace) << "the last good trace\n";
    fs::permissions(trace, fs::perms(0640));
    std::vector<std::string> arguments{"--brains", LINEUP_DIR, "--generate", "30",      "--seed",
                                       "1",        "--jobs",   "1",          "--trace", trace};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    if (c.end == FailsAtItsFirstRace) arguments.push_back(scratch / "saved");

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    if (c.end == TraceTooLarge) {
      struct rlimit small = old;
      small.rlim_cur = 64 * 1024;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const auto run = RunRunner(arguments, scratch);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    if (c.end == Raced) {
      EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
      const std::vector<std::string> rows = Lines(FileText(trace));
      ASSERT_FALSE(rows.empty()) << c.what;
      EXPECT_EQ(rows.front(), "race,turn,slot,question,answer,x,y,heading,fewest") << c.what;
      EXPECT_TRUE(rows.back().starts_with("30,")) << c.what;
      EXPECT_EQ(fs::status(trace).permissions(), fs::perms(0640)) << c.what;
    } else {
      EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
      // Not EXPECT_EQ: a trace that took its place would fill the log.
      EXPECT_TRUE(FileText(trace) == "the last good trace\n") << c.what;
    }
    if (c.end == TraceTooLarge) {
      EXPECT_TRUE(run.err.ends_with("skitterun-race: Cannot write \"" + trace.string() +
                                    "\": File too large\n"))
          << run.err;
    }
    EXPECT_EQ(Names(traces), std::set<std::string>{"trace.csv"}) << c.what;
  }
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (auto entry = fs::directory_iterator("/proc", error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const std::string pid = entry->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    std::getline(std::ifstream(entry->path() / "stat"), stat);
    // "pid (name) state ppid ...", where the name may hold anything, parentheses too.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) continue;
    std::istringstream rest(stat.substr(name + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(pid));
  }
  return children;
}

TEST(RunnerOutputs, ARunToldToStopEndsItsWorkersLeavesNoTemporaryFileAndSaysWhatItFinished) {
  const struct {
    const char* what;
    int signal;
    bool toTheGroup;  // as Ctrl-C on a terminal: the runner and its workers alike
    const char* format;
  } cases[] = {
      {"Ctrl-C, CSV", SIGINT, true, "csv"},
      {"Ctrl-C, text", SIGINT, true, "text"},
      {"SIGTERM, JSON", SIGTERM, false, "json"},
  };
  for (const auto& c : cases) {
    const TBrainFolder scratch;
    const fs::path saved = scratch / "saved";
    const fs::path pictures = scratch / "pictures";
    fs::create_directory(pictures);
    std::ofstream(pictures / "board.png") << "an earlier picture";
    const fs::path trace = scratch / "trace.csv";
    const auto started =
        test::StartRunner({"--brains", LINEUP_DIR, "--generate", "100000", "--seed", "1", "--jobs",
                           "2", "--format", c.format, "--save-mazes", saved.string(), "--snapshot",
                           (pictures / "board.png").string(), "--trace", trace.string()},
                          scratch, {.stdoutFile = "", .ownGroup = true});
    ASSERT_GT(started.pid, 0);
    // Some races done, and saves going on all the time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!fs::exists(saved) || Names(saved).size() < 20) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<pid_t> workers = ChildrenOf(started.pid);
    EXPECT_EQ(workers.size(), 2u) << c.what;
    kill(c.toTheGroup ? -started.pid : started.pid, c.signal);
    const auto run = test::WaitRunner(started, std::chrono::seconds(30));

    EXPECT_EQ(run.status, 130) << c.what << "\n" << run.err;
    const std::string text = c.format == std::string("text") ? run.out : run.err;
    const std::uint64_t races = SummaryRaces(text);
    EXPECT_GE(races, 1u) << c.what;
    EXPECT_TRUE(text.starts_with(std::to_string(races) + " of 100000 races in ")) << c.what;
    EXPECT_NE(text.find("repeat with --seed 1\n"), std::string::npos) << c.what;
    EXPECT_TRUE(run.err.ends_with("skitterun-race: stopped by " +
                                  std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                  " after " + std::to_string(races) + " of 100000 races\n"))
        << c.what << "\n"
        << run.err;
    if (c.format == std::string("csv")) {
      EXPECT_EQ(CsvRows(run.out).size(), races * SlotCount) << c.what;
    } else if (c.format == std::string("json")) {
      EXPECT_EQ(Lines(run.out).size(), races + 1) << c.what;  // the run's line first
    }
    const std::vector<std::string> traced = Lines(FileText(trace));
    ASSERT_FALSE(traced.empty()) << c.what;
    EXPECT_EQ(traced.back().substr(0, traced.back().find(',')), std::to_string(races)) << c.what;

    EXPECT_EQ(Hidden(saved), std::set<std::string>{}) << c.what;
    EXPECT_EQ(Names(pictures), std::set<std::string>{"board.png"}) << c.what;
    EXPECT_EQ(FileText(pictures / "board.png"), "an earlier picture") << c.what;
    for (const pid_t worker : workers) {
      EXPECT_TRUE(kill(worker, 0) != 0 && errno == ESRCH) << c.what << ": worker " << worker;
    }
  }
}

// The read end of a FIFO, opened without waiting for a writer, so that the runner finds a reader
// there. It takes nothing, and holds one page: a writer of more waits.
class TIdleReader {
 public:
  explicit TIdleReader(const fs::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) capacity_ = ::fcntl(fd_, F_SETPIPE_SZ, 4096);
  }
  ~TIdleReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  TIdleReader(const TIdleReader&) = delete;
  TIdleReader& operator=(const TIdleReader&) = delete;

  bool Open() const { return fd_ >= 0 && capacity_ > 0; }
  // Whether a writer waits now; false if none got that far in time.
  bool WaitUntilFull() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int held = 0; std::chrono::steady_clock::now() < until;) {
      if (::ioctl(fd_, FIONREAD, &held) == 0 && held >= capacity_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  int fd_;
  int capacity_ = 0;
};

// Old runs opened a FIFO and waited there for a reader, the trace's before the first race, the
// snapshot's after the last, deaf to SIGTERM.
TEST(RunnerOutputs, AFifoThatNoProgramReadsIsRefusedWithoutWaitingForOne) {
  const TBrainFolder lineup, scratch;
  test::FillLineup(lineup, Followers());
  const std::string pipe = (scratch / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    const char* option;
    bool raced;  // the snapshot is written, and its FIFO opened, once the races are over
  } cases[] = {{"--trace", false}, {"--snapshot", true}};
  for (const auto& c : cases) {
    const auto run =
        test::WaitRunner(test::StartRunner({"--brains", lineup.Path().string(), "--generate", "1",
                                            "--format", "csv", c.option, pipe},
                                           scratch),
                         std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1) << c.option;
    EXPECT_NE(run.err.find("skitterun-race: Cannot write \"" + pipe +
                           "\": it is a FIFO that no program reads\n"),
              std::string::npos)
        << c.option << "\n"
        << run.err;
    EXPECT_EQ(CsvRows(run.out).size(), c.raced ? std::size_t{SlotCount} : 0) << c.option;
    EXPECT_TRUE(fs::is_fifo(pipe)) << c.option;
  }
}

// A reader that stops reading holds an output's write, a stopped run's too, until the run gives up
// on it: a moment after the signal.
TEST(RunnerOutputs, AStopEndsARunWhoseOutputWaitsForAReaderThatTakesNothing) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;  // "PIPE" is the FIFO
    bool toStandardOutput;
    std::uint64_t planned;
  } cases[] = {
      {"the trace", {"--generate", "100000", "--format", "csv", "--trace", "PIPE"}, false, 100000},
      {"standard output", {"--generate", "100000", "--format", "csv"}, true, 100000},
      // The text summary comes before the snapshot.
      {"the snapshot", {"--generate", "1", "--snapshot", "PIPE", "--trails"}, false, 1},
  };
  for (const auto& c : cases) {
    const TBrainFolder scratch;
    const std::string pipe = (scratch / "pipe").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const TIdleReader reader(pipe);
    ASSERT_TRUE(reader.Open()) << c.what;
    std::vector<std::string> arguments{"--brains", LINEUP_DIR, "--seed", "1", "--jobs", "2"};
    for (const std::string& argument : c.arguments)
      arguments.push_back(argument == "PIPE" ? pipe : argument);
    const auto started = test::StartRunner(
        arguments, scratch, {.stdoutFile = c.toStandardOutput ? pipe : "", .ownGroup = false});
    ASSERT_GT(started.pid, 0);
    EXPECT_TRUE(reader.WaitUntilFull()) << c.what << ": the run never waited for its reader";
    kill(started.pid, SIGTERM);
    const auto run = test::WaitRunner(started, std::chrono::seconds(20));

    EXPECT_EQ(run.status, 130) << c.what << "\n" << run.err;
    const std::string planned = std::to_string(c.planned);
    const std::string summary = c.planned == 1 ? run.out : run.err;
    const std::uint64_t races = SummaryRaces(summary);
    EXPECT_GE(races, 1u) << c.what;
    EXPECT_TRUE(summary.starts_with(
        c.planned == 1 ? "1 race in " : std::to_string(races) + " of " + planned + " races in "))
        << c.what << "\n"
        << summary;
    EXPECT_NE(summary.find("repeat with --seed 1\n"), std::string::npos) << c.what;
    EXPECT_TRUE(run.err.ends_with("skitterun-race: stopped by SIGTERM after " +
                                  std::to_string(races) + " of " + planned + " races\n"))
        << c.what << "\n"
        << run.err;
    if (c.what == std::string("the trace")) {
      EXPECT_EQ(CsvRows(run.out).size(), races * SlotCount) << c.what;
    }
  }
}

TEST(RunnerOutputs, TerminalControlsInNamesAreShownAsEscapesAndKeptInCsv) {
  const TBrainFolder scratch;
  const fs::path lineup = scratch / "lineup\x1b[7m";
  fs::create_directory(lineup);
  const auto left = SampleBrain("LeftHand");
  const std::vector<fs::path> brains{
      TestBrain("Escaper"), left, TestBrain("Crasher"), left, left, left};
  for (int slot = 1; slot <= SlotCount; ++slot)
    fs::copy_file(brains[static_cast<std::size_t>(slot - 1)], lineup / BrainFileName(slot));
  const std::string shownLineup = scratch.Path().string() + "/lineup\\x1b[7m";
  // The Crasher's tenth call comes in the second race: five calls a race at four turns.
  const std::string open = WriteMaze(scratch / "open.MAZ", OpenField());
  const std::string titled = WriteMaze(scratch / "titled\x1b]0;owned\a.MAZ", OpenField());
  const std::string broken = WriteMaze(scratch / "broken\xFF.MAZ", OpenField());
  const std::vector<std::string> race{
      "--brains", lineup.string(), "--maze", open, "--maze",      titled,
      "--maze",   broken,          "--jobs", "1",  "--max-turns", "4"};
  const auto raw = [](const std::string& text) {
    return text.find_first_of("\x1b\a") != std::string::npos;
  };

  const auto text = RunRunner(race, scratch);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_FALSE(raw(text.out)) << text.out;
  const auto lines = Lines(text.out);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return Squeezed(line).starts_with("1 Black.so \\x1b[31mRed\\x0a 0/3 ");
  })) << text.out;
  EXPECT_NE(text.out.find("\nbrains from " + shownLineup + ", then "), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n  race 2 (" + scratch.Path().string() +
                          "/titled\\x1b]0;owned\\x07.MAZ): the brain of ant #3 (Red.so) crashed in "
                          "YouAre"),
            std::string::npos)
      << text.out;

  const auto check = RunRunner({"--check", "--brains", lineup.string()}, scratch);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_FALSE(raw(check.out)) << check.out;
  const auto checked = Lines(check.out);
  ASSERT_GE(checked.size(), 2u) << check.out;
  EXPECT_EQ(Squeezed(checked[1]), "1 " + shownLineup + "/Black.so resolved \\x1b[31mRed\\x0a");
  EXPECT_NE(check.out.find("\nlooked in: " + shownLineup + " "), std::string::npos) << check.out;

  // JSON escapes what it must and keeps to UTF-8; CSV is data, kept as it came, quoted.
  std::vector<std::string> json = race;
  json.insert(json.end(), {"--format", "json"});
  const auto objects = RunRunner(json, scratch);
  ASSERT_EQ(objects.status, 0) << objects.err;
  EXPECT_FALSE(raw(objects.out));
  EXPECT_NE(objects.out.find("\"name\":\"\\u001b[31mRed\\n\""), std::string::npos);
  EXPECT_NE(objects.out.find("/titled\\u001b]0;owned\\u0007.MAZ\""), std::string::npos);
  EXPECT_NE(objects.out.find("/broken\\ufffd.MAZ\""), std::string::npos);
  EXPECT_EQ(objects.out.find('\xFF'), std::string::npos);
  std::vector<std::string> csv = race;
  csv.insert(csv.end(), {"--format", "csv"});
  const auto rows = RunRunner(csv, scratch);
  ASSERT_EQ(rows.status, 0) << rows.err;
  EXPECT_NE(rows.out.find(",Black.so,\"\x1b[31mRed\n\",false,"), std::string::npos);

  // And what the runner says of a file it cannot use.
  const auto missing =
      RunRunner({"--maze", (scratch / "missing\x1b[2J.MAZ").string(), "--quiet"}, scratch);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "skitterun-race: Cannot open maze file \"" + scratch.Path().string() +
                             "/missing\\x1b[2J.MAZ\": No such file or directory\n");
}

}  // namespace
}  // namespace skitterun
