// Shards of a run and their merge: what a batch system's array of jobs gives back.
#include <gtest/gtest.h>

#include <algorithm>

#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "runner/json.h"
#include "runner/output.h"
#include "runner/runner_support.h"

namespace skitterun {
namespace {

using testing::CsvRows;
using testing::FileText;
using testing::Lines;
using testing::RunRunner;
using testing::SampleBrain;
using testing::TBrainFolder;
using testing::TestBrain;

TEST(JsonReader, ReadsBackWhatTheWritersWrite) {
  const TJson value = ParseJson(
      " {\"a\":[1,-20,true,false,null],\"b\":{\"c\":\"x\\\"\\\\\\/\\n\\u001b\\ud83d\\udc1c\"}} ");
  const auto& a = value.At("a").Items();
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].UInt(), 1u);
  EXPECT_EQ(a[1].Int(), -20);
  EXPECT_TRUE(a[2].Bool());
  EXPECT_FALSE(a[3].Bool());
  EXPECT_TRUE(a[4].IsNull());
  EXPECT_EQ(value.At("b").At("c").String(), "x\"\\/\n\x1b\xF0\x9F\x90\x9C");
  EXPECT_EQ(value.Find("z"), nullptr);
  EXPECT_THROW(value.At("z"), TJsonError);
  EXPECT_THROW(a[1].UInt(), TJsonError);
  EXPECT_THROW(a[0].String(), TJsonError);
  for (const std::string text : {"Trémaux ✓ 🐜", "\x1b[31mRed\n", "tab\tquote\"", ""})
    EXPECT_EQ(ParseJson(JsonString(text)).String(), text) << text;

  const std::string deep = std::string(100, '[') + std::string(100, ']');
  for (const std::string& bad :
       std::vector<std::string>{"", "{", "[1,]", "{\"a\"}", "\"\\x\"", "\"\\ud800\"", "\"a\nb\"",
                                "1 2", "tru", "\"cut", deep}) {
    EXPECT_THROW(ParseJson(bad), TJsonError) << bad;
  }
  EXPECT_THROW(ParseJson("1.5").Int(), TJsonError);
  EXPECT_THROW(ParseJson("99999999999999999999").Int(), TJsonError);
}

struct TMergeRun {
  TBrainFolder lineup, scratch;
  std::string open, other;
  std::vector<std::string> arguments;

  TMergeRun() {
    const auto left = SampleBrain("LeftHand");
    testing::FillLineup(lineup, {SampleBrain("Tremaux"), left, SampleBrain("RightHand"),
                                 SampleBrain("Mapper"), TestBrain("Thrower"), left});
    open = (scratch / "open.MAZ").string();
    SaveMaze(testing::MazeOf(testing::OpenField()), open);
    other = (scratch / "other.MAZ").string();
    TMaze maze;
    TRandom random;
    GenerateMaze(maze, random, DensityLevel(1).walls, 2);
    SaveMaze(maze, other);
    arguments = {
        "--brains", lineup.Path().string(), "--maze", open,     "--generate", "4", "--seed", "7",
        "--rotate", "--max-turns",          "400",    "--quiet"};
  }

  testing::TProgramRun Run(std::vector<std::string> more) const {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), more.begin(), more.end());
    return RunRunner(all, scratch);
  }
  std::string Shard(const std::string& shard, const char* jobs) const {
    const auto run = Run({"--shard", shard, "--jobs", jobs, "--format", "json"});
    EXPECT_EQ(run.status, 0) << shard << "\n" << run.err;
    const std::string file = (scratch / ("shard-" + shard.substr(0, 1) + ".jsonl")).string();
    std::ofstream(file, std::ios::binary) << run.out;
    return file;
  }
};

// Everything but the summary line, whose times differ from run to run.
std::string WithoutSummary(const std::string& json) {
  EXPECT_TRUE(Lines(json).back().starts_with("{\"summary\":")) << json;
  return json.substr(0, json.rfind("{\"summary\":"));
}

// The text summary without its first line (the time taken) and without the sets' us/decision
// column (each run times its own sample).
std::vector<std::string> Figures(const std::string& text) {
  std::vector<std::string> lines;
  bool table = false;
  for (const std::string& line : Lines(text)) {
    if (line.find("us/decision") != std::string::npos) table = true;
    if (line.empty()) table = false;
    // The timing column, last, and its padding, which widens with the widest figure, are the
    // run's own.
    std::string kept = table ? line.substr(0, line.find_last_not_of("0123456789.-") + 1) : line;
    if (table) kept.erase(kept.find_last_not_of(' ') + 1);
    lines.push_back(kept);
  }
  lines.erase(lines.begin());
  return lines;
}

// Three shards, raced on different numbers of jobs, merge into what the whole run writes: the same
// JSON lines, the same CSV, the same tables and head-to-head.
TEST(RunnerMerge, ThreeShardsMergeIntoTheWholeRun) {
  const TMergeRun run;
  const auto whole = run.Run({"--format", "json", "--jobs", "2"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(Lines(whole.out).size(), 1u + 30 + 1);
  const std::vector<std::string> shards{run.Shard("1/3", "1"), run.Shard("2/3", "3"),
                                        run.Shard("3/3", "2")};
  // A shard races every third race, numbered as in the whole run.
  const auto second = Lines(FileText(shards[1]));
  ASSERT_EQ(second.size(), 1u + 10 + 1);
  for (std::size_t i = 1; i <= 10; ++i) {
    EXPECT_TRUE(second[i].starts_with("{\"race\":" + std::to_string(3 * i - 1) + ",")) << second[i];
  }
  EXPECT_NE(second[0].find("\"shard\":[2,3]"), std::string::npos) << second[0];

  const auto merge = [&](const char* format) {
    std::vector<std::string> arguments{"--merge"};
    // In any order: the races go back into theirs.
    arguments.insert(arguments.end(), {shards[2], shards[0], shards[1], "--format", format});
    const auto merged = RunRunner(arguments, run.scratch);
    EXPECT_EQ(merged.status, 0) << format << "\n" << merged.err;
    EXPECT_EQ(merged.err, "") << format;
    return merged.out;
  };
  EXPECT_EQ(WithoutSummary(merge("json")), WithoutSummary(whole.out));
  const auto csv = run.Run({"--format", "csv"});
  EXPECT_EQ(merge("csv"), csv.out);
  EXPECT_GT(std::count(csv.out.begin(), csv.out.end(), '\n'), 180);
  EXPECT_NE(csv.out.find("the brain of ant #"), std::string::npos);  // the Thrower's faults

  const auto text = run.Run({});
  const std::string merged = merge("text");
  EXPECT_TRUE(merged.starts_with("30 races merged from 3 files (")) << merged;
  EXPECT_EQ(Figures(merged), Figures(text.out)) << merged << "\n" << text.out;
  EXPECT_NE(merged.find("\nhead to head\n"), std::string::npos);

  // Shards not all there: the races that are, out of the run's.
  const auto part = RunRunner({"--merge", shards[0], shards[2]}, run.scratch);
  EXPECT_EQ(part.status, 0) << part.err;
  EXPECT_TRUE(part.out.starts_with("20 of 30 races merged from 2 files (")) << part.out;
}

// Files of two runs are not merged: the reason names what differs.
TEST(RunnerMerge, RefusesFilesThatAreNotOfOneRun) {
  const TMergeRun run;
  const std::string base = run.Shard("1/2", "2");
  const TBrainFolder changed;
  testing::FillLineup(changed,
                      {SampleBrain("Tremaux"), SampleBrain("LeftHand"), SampleBrain("LeftHand"),
                       SampleBrain("Mapper"), TestBrain("Thrower"), SampleBrain("LeftHand")});
  const auto json = [&](std::vector<std::string> arguments) {
    const auto ran = RunRunner(arguments, run.scratch);
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::string file = (run.scratch / "other.jsonl").string();
    std::ofstream(file, std::ios::binary) << ran.out;
    return file;
  };
  const std::string brains = run.lineup.Path().string();
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"--brains", brains, "--maze", run.open, "--generate", "4", "--seed", "8", "--rotate",
        "--max-turns", "400"},
       "its first seed differs (8, not 7)"},
      {{"--brains", brains, "--maze", run.open, "--generate", "4", "--seed", "7", "--rotate",
        "--max-turns", "300"},
       "its --max-turns differs (300, not 400)"},
      {{"--brains", changed.Path().string(), "--maze", run.open, "--generate", "4", "--seed", "7",
        "--rotate", "--max-turns", "400"},
       "its brain in slot 3 (Red.so) is another"},
      {{"--brains", brains, "--maze", run.other, "--generate", "4", "--seed", "7", "--rotate",
        "--max-turns", "400"},
       "its maze file 1 ("},
      {{"--brains", brains, "--maze", run.open, "--generate", "4", "--seed", "7", "--max-turns",
        "400"},
       "it was not raced with --rotate"},
      {{"--brains", brains, "--maze", run.open, "--generate", "4", "--seed", "7", "--rotate",
        "--max-turns", "400", "--decision-limit", "2.5"},
       "its --decision-limit differs (2.5 s, not 10 s)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--shard", "2/2", "--format", "json", "--quiet"});
    const std::string other = json(arguments);
    const auto merged = RunRunner({"--merge", base, other}, run.scratch);
    EXPECT_EQ(merged.status, 2) << c.reason;
    EXPECT_EQ(merged.out, "") << c.reason;
    EXPECT_TRUE(merged.err.starts_with("skitterun-race: " + other + " is not of the run " + base +
                                       " is: " + c.reason))
        << merged.err;
  }
  const auto twice = RunRunner({"--merge", base, base}, run.scratch);
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "skitterun-race: race 1 is in both " + base + " and " + base + "\n");
  const auto csv = RunRunner({"--merge", run.open}, run.scratch);
  EXPECT_EQ(csv.status, 2);
  EXPECT_NE(csv.err.find(run.open + " line 1 is no JSON"), std::string::npos) << csv.err;
  const auto missing = RunRunner({"--merge", base + ".gone"}, run.scratch);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace skitterun
