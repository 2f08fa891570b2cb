// skitterun-race --league and the merge of leagues, through the program.
#include "runner/league.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "maze/maze_file.h"
#include "runner/league_results.h"
#include "runner_support.h"
#include "sandbox/sandbox.h"

namespace skitterun::test {
namespace {

// Brains that differ in how they go: wall followers, mappers and a network (the random walkers
// seed from the clock, so no two of their races are alike).
const std::vector<std::string> SixSamples{"Mapper",    "Tremaux",  "LeftHand",
                                          "NeuralAnt", "Surveyor", "RightHand"};

using TCourseKey = std::tuple<std::string, std::string, std::string>;  // brain, maze, start
using TCourseOutcome = std::tuple<std::string, std::string, std::string, std::string>;

// The CSV rows by brain, maze and start block: arrived, turn, fewest, invalid.
std::map<TCourseKey, TCourseOutcome> Courses(const std::string& csv, std::string_view header) {
  std::map<TCourseKey, TCourseOutcome> courses;
  const std::vector<std::string> lines = Lines(csv);
  if (lines.empty()) return courses;
  std::vector<std::string> names(1);
  for (const char c : lines.front()) {
    if (c == ',') {
      names.emplace_back();
    } else {
      names.back() += c;
    }
  }
  EXPECT_EQ(lines.front() + "\n", header);
  const auto at = [&](const std::vector<std::string>& row, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name && i < row.size()) return row[i];
    }
    return std::string("(none)");
  };
  for (const std::vector<std::string>& row : CsvRows(csv)) {
    courses[{at(row, "brain"), at(row, "maze"), at(row, "start")}] = {
        at(row, "arrived"), at(row, "turn"), at(row, "fewest"), at(row, "invalid")};
  }
  return courses;
}

// From the rank line on: what a merge and a run both say of the league.
std::string TableOnly(const std::string& text) {
  const std::size_t rank = text.find("\nrank ");
  return rank == std::string::npos ? "(no table)" : text.substr(rank);
}

class League : public ::testing::Test {
 protected:
  // `names` copied from the samples into a league folder of their own.
  void Fill(const TBrainFolder& folder, const std::vector<std::string>& names) const {
    for (const std::string& name : names) folder.Copy(SampleBrain(name), name + ".so");
  }
  TProgramRun Run(std::vector<std::string> arguments) const {
    return RunRunner(arguments, scratch_);
  }
  TProgramRun Merge(std::vector<std::string> files, std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments{"--merge"};
    for (const std::string& file : files) arguments.push_back((scratch_ / file).string());
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Run(arguments);
  }
  // The standard output of `arguments` and `more`, which must run.
  std::string Output(std::vector<std::string> arguments,
                     const std::vector<std::string>& more) const {
    arguments.insert(arguments.end(), more.begin(), more.end());
    const TProgramRun run = Run(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  void Save(const std::string& name, const std::string& text) const { scratch_.Write(name, text); }

  TBrainFolder scratch_;
};

// Each time trial is what the brain does in a six-ant race from that slot: every brain of a
// rotated lineup raced from each slot, on a loaded maze and generated ones at two densities.
TEST_F(League, TimeTrialsAreTheSixAntRacesFromEachSlot) {
  TBrainFolder lineup;
  for (int slot = 1; slot <= SlotCount; ++slot)
    lineup.Copy(SampleBrain(SixSamples[static_cast<std::size_t>(slot - 1)]), BrainFileName(slot));
  // The network's weights, beside it under its own name.
  lineup.Copy(SampleBrainDir / "NeuralAnt.net", "Green.net");
  const std::string maze = (scratch_ / "open.MAZ").string();
  SaveMaze(MazeOf(OpenField()), maze);
  const std::vector<std::string> common{"--maze",      maze,   "--generate", "4",   "--seed", "5",
                                        "--max-turns", "4000", "--format",   "csv", "--quiet"};
  for (const char* density : {"0", "-2"}) {
    std::vector<std::string> six{"--brains", lineup.Path().string(), "--rotate", "--density",
                                 density};
    six.insert(six.end(), common.begin(), common.end());
    const TProgramRun ordinary = Run(six);
    ASSERT_EQ(ordinary.status, 0) << ordinary.err;
    std::vector<std::string> league{"--league", lineup.Path().string(), "--density", density};
    league.insert(league.end(), common.begin(), common.end());
    const TProgramRun trials = Run(league);
    ASSERT_EQ(trials.status, 0) << trials.err;
    const auto raced = Courses(ordinary.out, CsvHeader);
    const auto alone = Courses(trials.out, LeagueCsvHeader);
    EXPECT_EQ(raced.size(), 5u * 6 * 6);
    EXPECT_EQ(alone.size(), raced.size());
    for (const auto& [course, outcome] : raced) {
      const auto trial = alone.find(course);
      ASSERT_NE(trial, alone.end()) << std::get<0>(course) << " " << std::get<1>(course);
      EXPECT_EQ(trial->second, outcome)
          << std::get<0>(course) << " on " << std::get<1>(course) << " from x "
          << std::get<2>(course) << ": turn " << std::get<1>(trial->second) << ", not "
          << std::get<1>(outcome);
    }
  }
}

// The table is the same for one job or fifteen, for the shards merged, and CSV and JSON of the
// merge are the one run's byte for byte.
TEST_F(League, JobsShardsAndTheirMergeGiveOneTable) {
  TBrainFolder folder;
  Fill(folder, {"LeftHand", "Tremaux", "RightHand", "Surveyor"});
  const std::vector<std::string> league{
      "--league", folder.Path().string(), "--generate", "7",      "--seed", "2", "--density",
      "-1,1",     "--max-turns",          "3000",       "--quiet"};
  const auto with = [&](const std::vector<std::string>& more) { return Output(league, more); };
  const std::string csv = with({"--jobs", "1", "--format", "csv"});
  EXPECT_EQ(Lines(csv).size(), 1u + 4 * 7 * 6);
  EXPECT_EQ(with({"--jobs", "15", "--format", "csv"}), csv);
  const std::string json = with({"--jobs", "1", "--format", "json"});
  EXPECT_EQ(with({"--jobs", "15", "--format", "json"}), json);
  const std::string text = with({"--jobs", "1"});
  EXPECT_EQ(TableOnly(with({"--jobs", "15"})), TableOnly(text));
  EXPECT_NE(text.find("density -1 \"A Bit Dark\", 4 mazes"), std::string::npos) << text;
  EXPECT_NE(text.find("density 1 \"A Bit Light\", 3 mazes"), std::string::npos) << text;

  std::vector<std::string> shards;
  for (int k = 3; k >= 1; --k) {
    const std::string name = "shard-" + std::to_string(k) + ".jsonl";
    Save(name, with({"--shard", std::to_string(k) + "/3", "--format", "json"}));
    shards.push_back(name);
  }
  const TProgramRun mergedCsv = Merge(shards, {"--format", "csv"});
  ASSERT_EQ(mergedCsv.status, 0) << mergedCsv.err;
  EXPECT_EQ(mergedCsv.out, csv);
  EXPECT_EQ(Merge(shards, {"--format", "json"}).out, json);
  const TProgramRun mergedText = Merge(shards);
  EXPECT_EQ(TableOnly(mergedText.out), TableOnly(text));
  EXPECT_NE(mergedText.out.find("merged 3 files"), std::string::npos);
}

// New brains raced on the same courses merge with the old league into the table of all of them,
// as racing all at once; a file of other courses or of another brain under a known name is
// refused, unless told which brain to keep.
TEST_F(League, GrowsByNewBrainsOnTheSameCourses) {
  TBrainFolder old;
  TBrainFolder added;
  TBrainFolder all;
  Fill(old, {"LeftHand", "Mapper"});
  Fill(added, {"Tremaux"});
  Fill(all, {"LeftHand", "Mapper", "Tremaux"});
  const auto race = [&](const TBrainFolder& folder, const std::string& seed,
                        const std::string& format) {
    const TProgramRun run = Run({"--league", folder.Path().string(), "--generate", "3", "--seed",
                                 seed, "--max-turns", "3000", "--format", format, "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  };
  Save("old.jsonl", race(old, "4", "json"));
  Save("added.jsonl", race(added, "4", "json"));
  const TProgramRun grown = Merge({"old.jsonl", "added.jsonl"}, {"--format", "csv"});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_EQ(grown.out, race(all, "4", "csv"));
  EXPECT_EQ(TableOnly(Merge({"added.jsonl", "old.jsonl"}).out), TableOnly(race(all, "4", "text")));

  Save("other-seed.jsonl", race(added, "5", "json"));
  const TProgramRun seeds = Merge({"old.jsonl", "other-seed.jsonl"});
  EXPECT_EQ(seeds.status, 2);
  EXPECT_NE(seeds.err.find("is not of the league"), std::string::npos) << seeds.err;
  EXPECT_NE(seeds.err.find("its first seed differs (5, not 4)"), std::string::npos) << seeds.err;

  // A resubmission: another Tremaux.so, here a wall follower under that name.
  TBrainFolder resubmitted;
  resubmitted.Copy(SampleBrain("RightHand"), "Tremaux.so");
  Save("resubmitted.jsonl", race(resubmitted, "4", "json"));
  const TProgramRun refused = Merge({"old.jsonl", "added.jsonl", "resubmitted.jsonl"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--replace Tremaux.so"), std::string::npos) << refused.err;
  const TProgramRun replaced = Merge({"old.jsonl", "added.jsonl", "resubmitted.jsonl"},
                                     {"--replace", "Tremaux.so", "--format", "csv"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  all.Copy(SampleBrain("RightHand"), "Tremaux.so");
  EXPECT_EQ(replaced.out, race(all, "4", "csv"));
  const TProgramRun twice = Merge({"old.jsonl", "old.jsonl"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("which an earlier file has too"), std::string::npos) << twice.err;
  // A page in place of a file it reads would lose the league.
  const std::string before = FileText(scratch_ / "added.jsonl");
  const TProgramRun over =
      Merge({"old.jsonl", "added.jsonl"}, {"--report", (scratch_ / "added.jsonl").string()});
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("a file this merge reads"), std::string::npos) << over.err;
  EXPECT_EQ(FileText(scratch_ / "added.jsonl"), before);
}

// Libraries that cannot be bound are listed and left out, in the binding's own words; a league
// of fewer than two is no league. A brain that crashes its worker faults on its own courses only.
TEST_F(League, UnboundBrainsAreLeftOutAndFaultsCostOnlyTheirOwnCourses) {
  TBrainFolder folder;
  Fill(folder, {"LeftHand", "RightHand"});
  folder.Write("Broken.so", "not a library");
  folder.Copy(TestBrain("InitSegv"), "InitSegv.so");
  const std::vector<std::string> args{
      "--league", folder.Path().string(), "--generate", "2",      "--seed",
      "1",        "--max-turns",          "2000",       "--quiet"};
  std::vector<std::string> csvArgs = args;
  csvArgs.insert(csvArgs.end(), {"--format", "csv"});
  const TProgramRun two = Run(csvArgs);
  ASSERT_EQ(two.status, 0) << two.err;
  std::vector<std::string> textArgs = args;
  const TProgramRun text = Run(textArgs);
  EXPECT_NE(text.out.find("2 brains left out, not bound:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Broken.so: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("InitSegv.so: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("was killed by SIGSEGV"), std::string::npos) << text.out;

  folder.Copy(TestBrain("Crasher"), "Crasher.so");
  const TProgramRun crashed = Run(csvArgs);
  ASSERT_EQ(crashed.status, 0) << crashed.err;
  auto others = Courses(crashed.out, LeagueCsvHeader);
  std::size_t faults = 0;
  for (const std::vector<std::string>& row : CsvRows(crashed.out)) {
    if (row[0] == "Crasher.so") faults += row.back().find("crashed") != std::string::npos;
  }
  EXPECT_EQ(faults, 2u * 6);
  std::erase_if(others,
                [](const auto& course) { return std::get<0>(course.first) == "Crasher.so"; });
  EXPECT_EQ(others, Courses(two.out, LeagueCsvHeader));

  TBrainFolder lonely;
  Fill(lonely, {"LeftHand"});
  lonely.Write("Broken.so", "not a library");
  const TProgramRun one = Run({"--league", lonely.Path().string(), "--generate", "1"});
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.err.find("A league needs two brains that can be bound; 1 of the 2"),
            std::string::npos)
      << one.err;
}

TEST_F(League, RefusesWhatALeagueCannotRun) {
  TBrainFolder folder;
  Fill(folder, {"LeftHand", "RightHand"});
  const std::string dir = folder.Path().string();
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"--league", dir, "--generate", "2", "--rotate"},
       "--league races each brain alone: drop --rotate"},
      {{"--league", dir, "--generate", "2", "--brains", dir}, "drop --brains"},
      {{"--league", dir, "--generate", "2", "--trace", "t.csv"}, "drop --trace"},
      {{"--generate", "2", "--density", "0,1"}, "--density takes a list with --league only"},
      {{"--league", dir, "--generate", "2", "--density", "0,0"}, "names density 0 twice"},
      {{"--generate", "2", "--replace", "A.so"}, "--replace applies to --merge only"},
      {{"--generate", "2", "--pairs", "p.csv"}, "--pairs applies to --league and --merge only"},
      {{"--league", dir}, "nothing to race"},
      {{"--league", dir, "--generate", "2", "--report", "r.html", "--report-races", "1"},
       "a league's page has no replays: drop --report-races"},
      {{"--league", dir, "--generate", "1", "--report", dir + "/LeftHand.so"},
       "a brain library of the league"},
      {{"--league", dir, "--generate", "1", "--report", "p.csv", "--pairs", "p.csv"},
       "which --pairs writes"},
  };
  for (const auto& c : cases) {
    const TProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 2) << c.reason;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  const TProgramRun missing = Run({"--league", (scratch_ / "none").string(), "--generate", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Cannot read the league folder"), std::string::npos) << missing.err;
}

// The summary and the JSON say whether the brains were sandboxed, and with what limit; a merge
// of both kinds says "mixed", one of the same kind what each said.
TEST_F(League, SaysWhetherItWasSandboxed) {
  TBrainFolder folder;
  Fill(folder, {"LeftHand", "RightHand"});
  const std::vector<std::string> league{
      "--league", folder.Path().string(), "--generate", "3",      "--seed",
      "1",        "--max-turns",          "2000",       "--quiet"};
  const auto with = [&](const std::vector<std::string>& more) { return Output(league, more); };
  const auto line = [](const std::string& text) {
    const std::size_t at = text.find("\nsandboxed: ");
    return at == std::string::npos ? "(none)"
                                   : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  const bool sandbox = SandboxMissing(ProbeSandbox()).empty();
  if (sandbox) {
    EXPECT_EQ(line(with({})), "sandboxed: yes (memory limit 1024 MiB)");
    EXPECT_EQ(line(with({"--memory-limit", "256"})), "sandboxed: yes (memory limit 256 MiB)");
  }
  EXPECT_EQ(line(with({"--no-sandbox"})), "sandboxed: no (--no-sandbox)");

  const TProgramRun refused = Run({"--league", folder.Path().string(), "--generate", "1",
                                   "--no-sandbox", "--memory-limit", "64"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--memory-limit applies to a sandboxed run only (drop --no-sandbox)"),
            std::string::npos)
      << refused.err;

  if (!sandbox) return;
  Save("1.jsonl", with({"--shard", "1/3", "--format", "json"}));
  Save("2.jsonl", with({"--shard", "2/3", "--format", "json", "--memory-limit", "256"}));
  Save("3.jsonl", with({"--shard", "3/3", "--format", "json", "--no-sandbox"}));
  const std::string head = Lines(FileText(scratch_ / "1.jsonl")).front();
  EXPECT_NE(head.find("\"sandboxed\":\"yes\",\"memoryLimitMb\":1024}}"), std::string::npos) << head;
  EXPECT_EQ(line(Merge({"1.jsonl"}).out), "sandboxed: yes (memory limit 1024 MiB)");
  EXPECT_EQ(line(Merge({"1.jsonl", "2.jsonl"}).out), "sandboxed: yes (memory limits differ)");
  EXPECT_EQ(line(Merge({"3.jsonl"}).out), "sandboxed: no (--no-sandbox)");
  const TProgramRun mixed = Merge({"1.jsonl", "2.jsonl", "3.jsonl"});
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_EQ(line(mixed.out), "sandboxed: mixed (some files raced with --no-sandbox)");
  EXPECT_EQ(TableOnly(mixed.out), TableOnly(with({})));
  const TProgramRun mixedJson = Merge({"1.jsonl", "2.jsonl", "3.jsonl"}, {"--format", "json"});
  EXPECT_NE(Lines(mixedJson.out).front().find("\"sandboxed\":\"mixed\",\"memoryLimitMb\":null}}"),
            std::string::npos)
      << mixedJson.out;
}

// A league brain's own files: its library, the entries named after its stem and a dot or its stem
// alone, and where its links lead; not those of a brain whose stem begins with its own.
TEST(LeagueReadable, AreTheFilesOfItsStem) {
  TBrainFolder folder;
  for (const char* name : {"Blue.so", "Blue.net", "Blue.dat.gz", "BlueSky.so", "BlueSky.net",
                           "Blue.x.so", "Blue.x.net", "Bluer.net", "Red.so", "Red.net"})
    folder.Write(name, "x");
  std::filesystem::create_directory(folder / "Blue");
  TBrainFolder elsewhere;
  elsewhere.Write("weights", "x");
  std::filesystem::create_symlink(elsewhere / "weights", folder / "Blue.weights");
  const std::vector<std::filesystem::path> brains{folder / "Blue.so", folder / "BlueSky.so",
                                                  folder / "Blue.x.so", folder / "Red.so"};
  std::vector<std::filesystem::path> readable = LeagueReadable(folder / "Blue.so", brains);
  std::sort(readable.begin(), readable.end());
  std::vector<std::filesystem::path> expected{
      folder / "Blue",         folder / "Blue.dat.gz",
      folder / "Blue.net",     folder / "Blue.so",
      folder / "Blue.weights", std::filesystem::canonical(elsewhere / "weights")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(readable, expected);
  readable = LeagueReadable(folder / "Blue.x.so", brains);
  std::sort(readable.begin(), readable.end());
  EXPECT_EQ(readable,
            (std::vector<std::filesystem::path>{folder / "Blue.x.net", folder / "Blue.x.so"}));
}

// --density all races every density in turn, and --pairs writes each ordered pair.
TEST_F(League, EveryDensityAndThePairsFile) {
  TBrainFolder folder;
  Fill(folder, {"LeftHand", "RightHand", "Tremaux"});
  const std::string pairs = (scratch_ / "pairs.csv").string();
  const TProgramRun run =
      Run({"--league", folder.Path().string(), "--generate", "6", "--seed", "1", "--density", "all",
           "--max-turns", "3000", "--format", "json", "--pairs", pairs, "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u + 3 * 6 * 6 + 1);
  const TJson table = ParseJson(lines.back()).At("table");
  EXPECT_EQ(table.At("densities").Items().size(), 6u);
  EXPECT_EQ(table.At("rows").Items().size(), 3u);
  EXPECT_EQ(Lines(FileText(pairs)).size(), 1u + 3 * 2);
  const TJson header = ParseJson(lines.front()).At("league");
  EXPECT_EQ(header.At("densities").Items().size(), 6u);
  EXPECT_EQ(header.At("brains").Items()[0].At("sha256").String().size(), 64u);
}

}  // namespace
}  // namespace skitterun::test
