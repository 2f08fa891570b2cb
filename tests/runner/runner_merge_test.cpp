// Shards of a run and their merge: what a batch system's array of jobs gives back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "runner/json.h"
#include "runner/merge.h"
#include "runner/options.h"
#include "runner/result_writers.h"
#include "runner/runner_support.h"
#include "runner/text_escaping.h"

namespace skitterun {
namespace {

using namespace test;

// The first half pins the typed accessors, the middle the round trip with the writers' JsonString,
// the rest what the parser must refuse. The text opens and ends with a blank, so whitespace around
// the one value is allowed.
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
  // The escaped pair d83d dc1c is one character: 0x10000 + (0x3d << 10) + 0x1c = 0x1f41c, in UTF-8
  // the four bytes F0 9F 90 9C. A reader that turned each half into its own character would fail
  // here.
  EXPECT_EQ(value.At("b").At("c").String(), "x\"\\/\n\x1b\xF0\x9F\x90\x9C");
  // A missing key is null from Find and an exception from At, so optional fields go through the
  // one and required fields through the other. The accessors below don't convert either: -20 is no
  // UInt and 1 is no String.
  EXPECT_EQ(value.Find("z"), nullptr);
  EXPECT_THROW(value.At("z"), TJsonError);
  EXPECT_THROW(a[1].UInt(), TJsonError);
  EXPECT_THROW(a[0].String(), TJsonError);
  for (const std::string text : {"Trémaux ✓ 🐜", "\x1b[31mRed\n", "tab\tquote\"", ""})
    EXPECT_EQ(ParseJson(JsonString(text)).String(), text) << text;

  // The brackets balance, so nothing but a limit on nesting can refuse this text. The others each
  // break one rule: a trailing comma, a key without a value, an unknown escape, half a surrogate
  // pair, a raw line end in a string, a second value, and texts cut short.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  for (const std::string& bad :
       std::vector<std::string>{"", "{", "[1,]", "{\"a\"}", "\"\\x\"", "\"\\ud800\"", "\"a\nb\"",
                                "1 2", "tru", "\"cut", deep}) {
    EXPECT_THROW(ParseJson(bad), TJsonError) << bad;
  }
  // Whole numbers are neither rounded nor wrapped: a fraction is refused, and so are twenty nines,
  // which are past even 2^64 - 1, about 1.8e19.
  EXPECT_THROW(ParseJson("1.5").Int(), TJsonError);
  EXPECT_THROW(ParseJson("99999999999999999999").Int(), TJsonError);
}

// The run that the merge tests cut into shards: one maze file and four generated mazes, each raced
// in six rotations, so 5 x 6 = 30 races. Races 1 to 6 are the open field's, 7 to 12 those of seed
// 7, and so on up to seed 10. Race counts and line numbers in the tests below rest on these
// arguments.
struct TMergeRun {
  TBrainFolder lineup, scratch;
  std::string open, other;
  std::vector<std::string> arguments;

  TMergeRun() {
    const auto left = SampleBrain("LeftHand");
    // The order here is the slot order: the Thrower is in slot 5 and LeftHand in 2 and 6. The
    // refusal test's changed lineup differs from this one in slot 3 alone.
    test::FillLineup(lineup, {SampleBrain("Tremaux"), left, SampleBrain("RightHand"),
                              SampleBrain("Mapper"), TestBrain("Thrower"), left});
    open = (scratch / "open.MAZ").string();
    SaveMaze(test::MazeOf(test::OpenField()), open);
    // Not part of the run itself: a second maze file to put in the place of the first, for the
    // merge to notice.
    other = (scratch / "other.MAZ").string();
    TMaze maze;
    TRandom random;
    GenerateMaze(maze, random, DensityLevel(1).walls, 2);
    SaveMaze(maze, other);
    arguments = {
        "--brains", lineup.Path().string(), "--maze", open,     "--generate", "4", "--seed", "7",
        "--rotate", "--max-turns",          "400",    "--quiet"};
  }

  // Races the whole run anew on each call, with `more` after the shared arguments. Two calls
  // therefore agree in results but not in measured times, which the comparisons have to leave out.
  test::TProgramRun Run(std::vector<std::string> more) const {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), more.begin(), more.end());
    return RunRunner(all, scratch);
  }
  // Races one shard and returns the path of its JSON lines. The file is named by the first
  // character of `shard` alone, so "1/2" and "1/3" of one TMergeRun would overwrite each other,
  // and K must have a single digit.
  std::string Shard(const std::string& shard, const char* jobs) const {
    const auto run = Run({"--shard", shard, "--jobs", jobs, "--format", "json"});
    // EXPECT rather than ASSERT, as gtest's fatal assertions return without a value and so can't
    // stand in a function that returns one.
    EXPECT_EQ(run.status, 0) << shard << "\n" << run.err;
    const std::string file = (scratch / ("shard-" + shard.substr(0, 1) + ".jsonl")).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed to a merge.
    std::ofstream(file, std::ios::binary) << run.out;
    return file;
  }
};

// Everything but the summary line, whose times differ from run to run.
std::string WithoutSummary(const std::string& json) {
  EXPECT_TRUE(Lines(json).back().starts_with("{\"summary\":")) << json;
  // Cuts at the last occurrence, which the check above has found to start the last line. The
  // header stays in, so comparisons cover it too.
  return json.substr(0, json.rfind("{\"summary\":"));
}

// The text summary without its first line (the time taken) and without the sets' us/decision
// column (each run times its own sample).
std::vector<std::string> Figures(const std::string& text) {
  std::vector<std::string> lines;
  // True from the heading that holds "us/decision" up to the next empty line. The heading itself
  // is inside, but ends in a letter, so the trimming below takes no figure from it.
  bool table = false;
  for (const std::string& line : Lines(text)) {
    if (line.find("us/decision") != std::string::npos) table = true;
    if (line.empty()) table = false;
    // The timing column, last, and its padding, which widens with the widest figure, are the
    // run's own.
    std::string kept = table ? line.substr(0, line.find_last_not_of("0123456789.-") + 1) : line;
    // A second trim for the blanks before the figure: a row ending in "18   0.42" is first cut to
    // "18   ", then to "18". Without it, two runs whose timings differ in width would compare
    // unequal.
    if (table) kept.erase(kept.find_last_not_of(' ') + 1);
    lines.push_back(kept);
  }
  lines.erase(lines.begin());
  return lines;
}

// Three shards, raced on different numbers of jobs, merge into what the whole run writes: the same
// JSON lines, the same CSV, the same tables and head-to-head.
TEST(RunnerMerge, ThreeShardsMergeIntoTheWholeRun) {
  // The merged shards are compared with whole runs in each of the three formats. The numbers of
  // jobs differ on purpose, since neither the order in which races finish nor the number of
  // workers may show in the results.
  const TMergeRun run;
  const auto whole = run.Run({"--format", "json", "--jobs", "2"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The header, one line for each of the 30 races, and the summary.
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
  // Headers are compared as well, so the merged one must be that of an unsharded run, with no
  // trace of the shards it came from.
  EXPECT_EQ(WithoutSummary(merge("json")), WithoutSummary(whole.out));
  const auto csv = run.Run({"--format", "csv"});
  EXPECT_EQ(merge("csv"), csv.out);
  // Thirty races of six slots give 180 rows, and the column heading makes one line more. This and
  // the next check keep the comparison above from passing on empty or faultless output.
  EXPECT_GT(std::count(csv.out.begin(), csv.out.end(), '\n'), 180);
  EXPECT_NE(csv.out.find("the brain of ant #"), std::string::npos);  // the Thrower's faults

  const auto text = run.Run({});
  const std::string merged = merge("text");
  EXPECT_TRUE(merged.starts_with("30 races merged from 3 files (")) << merged;
  EXPECT_EQ(Figures(merged), Figures(text.out)) << merged << "\n" << text.out;
  EXPECT_NE(merged.find("\nhead to head\n"), std::string::npos);

  // Shards not all there: the races that are, out of the run's.
  const auto part = RunRunner({"--merge", shards[0], shards[2]}, run.scratch);
  // Shards 1/3 and 3/3 hold ten races each. The 30 they are measured against comes from their
  // headers, as no race line of shard 2/3 is there to tell of it.
  EXPECT_EQ(part.status, 0) << part.err;
  EXPECT_TRUE(part.out.starts_with("20 of 30 races merged from 2 files (")) << part.out;
}

// Files of two runs are not merged: the reason names what differs.
TEST(RunnerMerge, RefusesFilesThatAreNotOfOneRun) {
  // Each other file is shard 2/2 of a run that differs from the first in one setting. Its races
  // never overlap with those of shard 1/2, so the setting is the one thing left to refuse it for.
  const TMergeRun run;
  const std::string base = run.Shard("1/2", "2");
  const TBrainFolder changed;
  test::FillLineup(changed,
                   {SampleBrain("Tremaux"), SampleBrain("LeftHand"), SampleBrain("LeftHand"),
                    SampleBrain("Mapper"), TestBrain("Thrower"), SampleBrain("LeftHand")});
  const auto json = [&](std::vector<std::string> arguments) {
    const auto ran = RunRunner(arguments, run.scratch);
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The same file is written anew for each case, so a case has to be merged before the next one
    // is raced.
    const std::string file = (run.scratch / "other.jsonl").string();
    std::ofstream(file, std::ios::binary) << ran.out;
    return file;
  };
  const std::string brains = run.lineup.Path().string();
  const struct {
    std::vector<std::string> arguments;
    // The start of the reason, not all of it: the maze file's stops at the bracket, before the
    // part that depends on the scratch folder or the maze.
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
    // The first file sets the run and the second is judged against it. That gives the order of the
    // values in a reason: "8, not 7" is the other file's seed, then the base's.
    const auto merged = RunRunner({"--merge", base, other}, run.scratch);
    EXPECT_EQ(merged.status, 2) << c.reason;
    // Nothing may have been written by the time a file is refused, so a caller can't take part of
    // a table for a result.
    EXPECT_EQ(merged.out, "") << c.reason;
    EXPECT_TRUE(merged.err.starts_with("skitterun-race: " + other + " is not of the run " + base +
                                       " is: " + c.reason))
        << merged.err;
  }
  // Even two equal copies of a race are refused rather than counted once, and the message names
  // the first race found twice.
  const auto twice = RunRunner({"--merge", base, base}, run.scratch);
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "skitterun-race: race 1 is in both " + base + " and " + base + "\n");
  const auto csv = RunRunner({"--merge", run.open}, run.scratch);
  EXPECT_EQ(csv.status, 2);
  EXPECT_NE(csv.err.find(run.open + " line 1 is no JSON"), std::string::npos) << csv.err;
  // The exit status tells two failures apart: 1 when a file can't be read at all, 2 when it was
  // read and its contents are refused.
  const auto missing = RunRunner({"--merge", base + ".gone"}, run.scratch);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

// The merge of result texts in this process: its text summary, or the words it refuses them with.
struct TMerged {
  bool refused = false;
  std::string text;
};
// Gives the merge its inputs as name and text, so many altered files can be tried without starting
// the program or writing to disk. The names are what its messages quote as the file.
TMerged MergeTexts(const std::vector<std::pair<std::string, std::string>>& texts) {
  TMerged merged;
  // TOutputStream writes to a descriptor, and an anonymous memory file provides one that can be
  // read back. It is opened outside the try block so that one close below serves both the merged
  // and the refused path.
  const int fd = memfd_create("merged", 0);
  try {
    // A refusal may come while a text is opened or while the results are merged. Both are inside
    // the try block, and `out` is gone before the descriptor is closed.
    std::vector<std::unique_ptr<TResultFile>> files;
    for (const auto& [name, text] : texts) files.push_back(TResultFile::FromText(name, text));
    TOutputStream out(fd, "merged");
    EXPECT_EQ(MergeResults(std::move(files), TOutputFormat::Text, out), 0);
    // What is still buffered must reach the descriptor before its length is taken. The seek to the
    // end then gives that length, and pread reads from offset 0 whatever the file position.
    out.Flush();
    merged.text.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(pread(fd, merged.text.data(), merged.text.size(), 0),
              static_cast<ssize_t>(merged.text.size()));
  } catch (const TUsageError& e) {
    merged.refused = true;
    merged.text = e.what();
  }
  close(fd);
  return merged;
}

// Where `pattern` first matches in `line`, '#' matching a run of digits: the start and the length.
std::optional<std::pair<std::size_t, std::size_t>> Match(const std::string& line,
                                                         const std::string& pattern) {
  // Tries each start in turn and returns the leftmost match. In `"turns":200,` the pattern
  // `"turns":#` matches 8 characters and then 3 digits, so the length is 11.
  for (std::size_t start = 0; start < line.size(); ++start) {
    std::size_t at = start;
    bool matched = true;
    for (const char c : pattern) {
      if (c != '#') {
        matched = at < line.size() && line[at] == c;
        ++at;
      } else {
        // Takes the whole run of digits and never gives one back, so a pattern with a digit right
        // after '#' can't match. At least one digit is needed, and a minus sign is not one.
        const std::size_t digits = at;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
        matched = at > digits;
      }
      if (!matched) break;
    }
    if (matched) return std::pair{start, at - start};
  }
  return std::nullopt;
}

// Each of `changes` on its line (0: the header), the first match of the pattern replaced.
struct TChange {
  std::size_t line;
  std::string pattern;
  std::string replacement;
};
std::string Changed(const std::string& text, const std::vector<TChange>& changes) {
  std::vector<std::string> lines = Lines(text);
  // The changes are made in order on the same lines, so a later one sees what an earlier one left.
  // Two changes to the header make it consistent in itself and move the refusal on to a race.
  for (const TChange& c : changes) {
    std::string& line = lines.at(c.line);
    const auto found = Match(line, c.pattern);
    // A pattern that no longer occurs fails the test by name. Otherwise the text would go in
    // unchanged, and the missing refusal would point at the merge instead.
    EXPECT_TRUE(found) << "no " << c.pattern << " on line " << c.line;
    // The first match on a race's line belongs to slot 1 where each slot has the field, hence
    // "slot 1's" in the refusals. A replacement may hold a line end of its own, which is how a
    // line gets in after the summary.
    if (found) line.replace(found->first, found->second, c.replacement);
  }
  std::string changed;
  for (const std::string& line : lines) changed += line + "\n";
  return changed;
}

// What no run writes is refused, naming the file and the line, whatever the numbers would do to the
// figures: a run's own lines, each changed in one way. The first race is the open field's, where
// the ants arrive; the fifth has the Thrower's fault at turn 1.
TEST(RunnerMerge, RefusesWhatNoRunCouldHaveWritten) {
  const TMergeRun run;
  const auto whole = run.Run({"--format", "json", "--jobs", "2"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string first = run.Shard("1/3", "2");
  const std::string second = run.Shard("2/3", "2");
  ASSERT_EQ(Lines(whole.out).size(), 32u);
  // The unchanged text has to merge, so that each refusal below can be put down to its change
  // alone.
  ASSERT_FALSE(MergeTexts({{"whole", whole.out}}).refused);
  // 2^64 - 1, the largest value 64 bits can hold: it reads as a whole number, so the refusal has
  // to come from checks on what the number means, or on sums that would overflow.
  const std::string huge = "18446744073709551615";
  // Each case names the check it must end in, not just that it fails. With "races" at 5 and no
  // rotation, for instance, five mazes do make five races, so the header passes and race 2, in
  // rotation 1, is the first line to contradict it.
  const struct {
    std::vector<TChange> changes;
    std::string refusal;
    bool sharded = false;  // the changes are to the second of two shards
  } cases[] = {
      // The header.
      {{{0, R"("shard":null)", R"("shard":[0,0])"}}, "whole line 1: no shard 0/0"},
      {{{0, R"("shard":null)", R"("shard":[5,3])"}}, "whole line 1: no shard 5/3: a shard is K/N"},
      {{{0, R"("shard":null)", R"("shard":[1,0])"}}, "whole line 1: no shard 1/0"},
      {{{0, R"("races":30)", R"("races":31)"}},
       "whole line 1: 31 races are not those of its mazes"},
      {{{0, R"("races":30)", R"("races":-30)"}}, "whole line 1: a whole number expected, not -30"},
      {{{0, R"("generate":4)", R"("generate":18446744073709551615)"}},
       "whole line 1: seeds past 2^64"},
      {{{0, R"("maxTurns":400)", R"("maxTurns":0)"}}, "whole line 1: no such turn limit"},
      {{{0, R"("seed":7)", R"("seed":null)"}}, "whole line 1: generated mazes without a seed"},
      {{{0, R"("decisionLimitUs":#)", R"("decisionLimitUs":-1)"}},
       "whole line 1: no such decision limit"},
      {{{0, R"("timeLimitUs":0)", R"("timeLimitUs":-5)"}}, "whole line 1: no such time limit"},
      // A race's numbers.
      {{{1, R"("race":1,)", R"("race":-1,)"}}, "whole line 2: a whole number expected, not -1"},
      {{{1, R"("turns":#)", R"("turns":-3)"}}, "whole line 2: turns -3 is not within 0 .. "},
      {{{1, R"("turns":#)", R"("turns":401)"}},
       "whole line 2: race 1 has 401 turns, past --max-turns 400"},
      {{{1, R"("turn":#)", R"("turn":-2147483648)"}},
       "whole line 2: slot 1's arrival turn -2147483648 is not within 1 .. "},
      {{{1, R"("turn":#)", R"("turn":2147483647)"}},
       "whole line 2: slot 1's arrival turn 2147483647 is not within 1 .. "},
      {{{1, R"("turn":#)", R"("turn":99999999999999999999)"}},
       "whole line 2: a whole number expected"},
      {{{1, R"("order":#)", R"("order":9)"}},
       "whole line 2: slot 1's place 9 is not within 1 .. 6"},
      {{{1, R"("order":#)", R"("order":6)"}},
       "whole line 2: the places of the arrivals have a gap"},
      {{{1, R"("decisions":#)", "\"decisions\":" + huge}},
       "whole line 2: slot 1 made " + huge + " decisions in "},
      {{{1, R"("invalid":0)", R"("invalid":4294967296)"}},
       "whole line 2: slot 1 has more invalid answers than decisions"},
      {{{1, R"("fewest":#)", R"("fewest":-1)"}},
       "whole line 2: slot 1's fewest advances -1 is not within 0 .. 1600"},
      {{{1, R"("start":#)", R"("start":0)"}}, "whole line 2: slot 1's start 0 is not within 1 .. "},
      // Slots and rotations that cannot be.
      {{{1, R"("slot":1,"brain")", R"("slot":7,"brain")"}},
       "whole line 2: the slots are not 1 to 6 in order"},
      {{{1, R"("crash":null)", R"("crash":{"slot":9,"entry":"Reset","turn":0,"reason":"x"})"}},
       "whole line 2: the crash's slot 9 is not within 1 .. 6"},
      {{{1, R"("crash":null)", R"("crash":{"slot":0,"entry":"Reset","turn":0,"reason":"x"})"}},
       "whole line 2: the crash's slot 0 is not within 1 .. 6"},
      {{{1, R"("rotation":0)", R"("rotation":3)"}}, "whole line 2: race 1 has rotation 3, not 0"},
      {{{1, R"("rotation":0)", R"("rotation":6)"}},
       "whole line 2: rotation 6 is not within 0 .. 5"},
      {{{0, R"("races":30)", R"("races":5)"}, {0, R"("rotate":true)", R"("rotate":false)"}},
       "whole line 3: race 2 is rotated in a run without --rotate"},
      {{{7, R"("maze":"seed:7")", R"("maze":"seed:99")"}},
       "whole line 8: race 7 is not of the run's maze \"seed:7\""},
      // Faults at turns the race never had, or in entry points not called then.
      {{{5, R"("turn":1,"reason")", R"("turn":-1,"reason")"}},
       "whole line 6: a fault's turn -1 is not within 0 .. "},
      {{{5, R"("turn":1,"reason")", R"("turn":0,"reason")"}},
       ": Reset is called at turn 0, decisions after it"},
      {{{1, R"("crash":null)",
         R"("crash":{"slot":2,"entry":"YouAreFacingAWall","turn":0,"reason":"x"})"}},
       "whole line 2: a fault in YouAreFacingAWall at turn 0: Reset is called at turn 0"},
      {{{1, R"("crash":null)", R"("crash":{"slot":2,"entry":"Reset","turn":99999,"reason":"x"})"}},
       "whole line 2: a fault's turn 99999 is not within 0 .. "},
      {{{1, R"("crash":null)", R"("crash":{"slot":null,"entry":"Reset","turn":0,"reason":"x"})"}},
       "whole line 2: an entry point but no slot"},
      // The summary, and what comes after it.
      {{{31, R"("races":30)", R"("races":29)"}},
       "whole line 32: its summary counts 29 races, not the 30 above it"},
      {{{31, R"("jobs":#)", R"("jobs":99999999999)"}},
       "whole: its summary line: no such number of jobs"},
      {{{31, R"(}}})", "}}}\n{\"race\":31}"}}, "whole line 33: a line after the summary"},
      // Shards.
      {{{0, R"("shard":[2,3])", R"("shard":[2,4])"}},
       "whole is not of the run first is: its number of shards differs (4, not 3)",
       true},
      {{{0, R"("shard":[2,3])", R"("shard":[3,3])"}},
       "whole line 2: race 2 is not in shard 3/3",
       true},
      {{{11, R"("files":[[#)", "\"files\":[[" + huge}},
       "whole: its summary line: numbers past what the files' races add up to",
       true},
  };
  for (const auto& c : cases) {
    const std::string text = Changed(c.sharded ? FileText(second) : whole.out, c.changes);
    std::vector<std::pair<std::string, std::string>> files{{"whole", text}};
    // The intact shard goes in front, so it sets the run and the altered one is held against it.
    if (c.sharded) files.insert(files.begin(), {"first", FileText(first)});
    const TMerged merged = MergeTexts(files);
    EXPECT_TRUE(merged.refused) << c.refusal;
    EXPECT_NE(merged.text.find(c.refusal), std::string::npos)
        << merged.text << "\nnot: " << c.refusal;
  }

  // A line is read up to a length no run comes near, not to the end of memory.
  const std::string header = Lines(whole.out)[0] + "\n";
  // One byte over the limit is refused for its length. The next text, exactly at the limit, is
  // read in full and refused for its contents instead, so together they fix the limit to the byte.
  const TMerged long_line = MergeTexts({{"long", header + std::string(MostResultLine + 1, '[')}});
  EXPECT_EQ(long_line.text, "long line 2: longer than 16 MiB: no line of a run's results is");
  const TMerged longest = MergeTexts({{"longest", header + std::string(MostResultLine, '[')}});
  EXPECT_TRUE(longest.text.starts_with("longest line 2 is no JSON")) << longest.text;
  // The last line end is not needed.
  EXPECT_FALSE(MergeTexts({{"cut", whole.out.substr(0, whole.out.size() - 1)}}).refused);
  EXPECT_EQ(MergeTexts({{"empty", ""}}).text, "empty is empty: it holds no races of a JSON run");
}

// The merge counts a rotated run's pairs maze by maze, as the run does: three mazes whose six races
// differ little within a maze and much between them, written as a run writes them.
TEST(RunnerMerge, UnderRotationTheMergedIntervalIsOverTheMazes) {
  TRunHeader header;
  header.version = "test";
  // Must agree with the fields below, since the merge checks the count against the mazes: 3
  // generated mazes in 6 rotations are 18 races. For the same reason maxTurns may not be below the
  // 200 turns each race is given.
  header.races = 3 * SlotCount;
  header.lineup.fill("0");
  header.generate = 3;
  header.seed = 1;
  header.maxTurns = 1000;
  header.rotate = true;
  header.decisionLimitUs = 10000000;
  header.brains = "here";
  // Brain 1 less brain 2, race by race; none where brain 2 did not arrive.
  const std::int32_t differences[3][SlotCount] = {
      {-10, -10, -10, -10, -10, -10}, {-30, -30, -30, -30, -30, -30}, {-24, 0, -28, -26, 0, -26}};
  const int fd = memfd_create("rotated", 0);
  {
    TOutputStream out(fd, "rotated");
    const auto writer = MakeResultWriter(TOutputFormat::Json, out, header.Line());
    TMazeSetStats set;
    set.key = "generated";
    for (std::uint64_t race = 1; race <= header.races; ++race) {
      TRaceOutcome outcome;
      outcome.race = race;
      // Races 1 to 6 are the first maze in rotations 0 to 5, and race 7 starts the second maze at
      // rotation 0. The same division by six picks the row of differences here and the seed, 1 to
      // 3, below.
      outcome.rotation = static_cast<std::uint8_t>((race - 1) % SlotCount);
      outcome.turns = 200;
      const std::int32_t difference = differences[(race - 1) / SlotCount][outcome.rotation];
      for (int slot = 1; slot <= SlotCount; ++slot) {
        TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
        s.name = "Ant";
        // Any start from 1 up would do, but 0, the default of an unset number, is refused by the
        // merge.
        s.start = slot + 1;
        // Results are given to brains, not slots: under rotation a brain moves from slot to slot,
        // and its figures have to move with it for the pair to be counted right.
        const int brain = RacedBrain(slot, outcome.rotation);
        s.arrived = brain == 1 || (brain == 2 && difference != 0);
        // A difference of -10 makes brain 2 arrive at turn 110 against brain 1's 100. Where the
        // difference is 0 brain 2 doesn't arrive, and brain 1 alone in place 1 still leaves no gap
        // in the places.
        s.turn = brain == 1 ? 100 : 100 - difference;
        s.order = static_cast<std::uint8_t>(brain);
      }
      writer->Race(outcome, TMazeSource::Generated(1 + (race - 1) / SlotCount, 0));
    }
    TRunFacts facts;
    // The summary's count has to equal the number of race lines above it, or the merge refuses the
    // file.
    facts.races = header.races;
    writer->Finish(facts, {&set}, {});
    out.Flush();
  }
  std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  ASSERT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  const TMerged merged = MergeTexts({{"rotated", text}});
  ASSERT_FALSE(merged.refused) << merged.text;
  const auto lines = Lines(merged.text);
  // The row of brains 1 and 2. The maze means -10, -30 and -26 average -22.0; their standard
  // deviation is about 10.58, the standard error 10.58 / sqrt(3) = 6.11, and Student's t for two
  // degrees of freedom 4.303, so the 95% interval is -22.0 +- 26.3. Brain 1 is ahead in all 18
  // races, and both arrive in 16.
  const auto row = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Black.so   Maroon.so ");
  });
  ASSERT_NE(row, lines.end()) << merged.text;
  // Mazes -10, -30 and -26 (the last over its four races), not sixteen races (-26.5 .. -16.5).
  EXPECT_EQ(test::Squeezed(*row), "Black.so Maroon.so 18 18 0 16 -22.0 -48.3 .. 4.3");
}

// The program says the same with exit status 2, and does not wait for a FIFO nobody writes, nor
// read a device's endless bytes.
TEST(RunnerMerge, RefusesBadFilesAtOnceWithTheirNameAndLine) {
  const TMergeRun run;
  const std::string base = run.Shard("1/2", "2");
  const std::string bad = (run.scratch / "bad.jsonl").string();
  std::ofstream(bad, std::ios::binary) << Changed(
      FileText(base),
      {{1, R"("crash":null)", R"("crash":{"slot":9,"entry":"Reset","turn":0,"reason":"x"})"}});
  const auto refused = RunRunner({"--merge", bad}, run.scratch);
  EXPECT_EQ(refused.status, 2);
  // The whole of standard error is compared, so the refusal is one line with the program's name,
  // and nothing else is said.
  EXPECT_EQ(refused.err,
            "skitterun-race: " + bad + " line 2: the crash's slot 9 is not within 1 .. 6\n");

  const std::string fifo = (run.scratch / "results.fifo").string();
  // An ordinary blocking open for reading would wait here until somebody opened the FIFO for
  // writing, which nobody does. The merge has to take it for an empty file instead.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string file;
    int status;
    std::string said;
  } specials[] = {
      {fifo, 2, fifo + " is empty: it holds no races of a JSON run"},
      {"/dev/zero", 1,
       "Cannot read \"/dev/zero\": it is a character device, not a file of results"},
      {run.scratch.Path().string(), 1, "Is a directory"},
  };
  // A good shard comes first each time, so the special file is refused even with valid races at
  // hand, and none of them is written. The wait is bounded, as a merge that hangs is the very
  // failure looked for.
  for (const auto& special : specials) {
    const auto merged = test::WaitRunner(
        test::StartRunner({"--merge", base, special.file}, run.scratch), std::chrono::seconds(20));
    EXPECT_EQ(merged.status, special.status) << special.file;
    EXPECT_NE(merged.err.find(special.said), std::string::npos) << merged.err;
    EXPECT_EQ(merged.out, "") << special.file;
  }
}

// A pipe is read as a file is, so a shell's `--merge <(zcat shard.gz)` merges.
TEST(RunnerMerge, ReadsResultsFromAPipe) {
  const TMergeRun run;
  const std::string first = run.Shard("1/2", "2");
  const std::string second = run.Shard("2/2", "2");
  const auto fromFiles = RunRunner({"--merge", first, second}, run.scratch);
  ASSERT_EQ(fromFiles.status, 0) << fromFiles.err;

  int ends[2];
  // Close-on-exec keeps both ends out of the program started below. It reaches the pipe by path
  // alone, and no stray copy of the write end can hold back the end of the data.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string text = FileText(second);
  ASSERT_LT(text.size(), 65536u);  // the pipe holds it all before the merge starts
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The reader sees the end of the data only once no write end is open, so this has to come before
  // the merge is started.
  close(ends[1]);
  // The path goes through this process's own descriptor, so the read end must stay open until the
  // merge has ended.
  const std::string piped = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(ends[0]);
  const auto fromPipe = test::WaitRunner(test::StartRunner({"--merge", first, piped}, run.scratch),
                                         std::chrono::seconds(20));
  close(ends[0]);
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
  // The texts are equal to the byte, first line included, so the output may depend neither on a
  // file's name nor on how long the merge itself took.
  EXPECT_EQ(fromPipe.out, fromFiles.out);
}

// A shard past the run's last race races nothing, writes the results of nothing and succeeds, so
// that a batch system's merge after every shard still runs; the merge takes it with the others.
TEST(RunnerMerge, AShardWithNoRacesIsAnEmptyShardThatMerges) {
  const TMergeRun run;
  // One maze file and two generated mazes without rotation: three races. Cut into five shards, the
  // first three get one race each and the last two none.
  const std::vector<std::string> three{
      "--brains", run.lineup.Path().string(), "--maze", run.open, "--generate", "2", "--seed", "7",
      "--quiet"};
  const auto raced = [&](std::vector<std::string> more) {
    std::vector<std::string> all = three;
    all.insert(all.end(), more.begin(), more.end());
    const auto ran = RunRunner(all, run.scratch);
    EXPECT_EQ(ran.status, 0) << ran.err;
    return ran.out;
  };
  const std::string whole = raced({"--format", "json"});
  std::vector<std::string> shards;
  for (int k = 1; k <= 5; ++k) {
    const std::string file = (run.scratch / ("shard-" + std::to_string(k) + ".jsonl")).string();
    std::ofstream(file, std::ios::binary)
        << raced({"--shard", std::to_string(k) + "/5", "--format", "json"});
    shards.push_back(file);
  }
  const auto empty = Lines(FileText(shards[3]));
  // Just the header and the summary. The header still says which shard of which run this is, and
  // that is what lets the merge accept a file without races.
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_NE(empty[0].find("\"shard\":[4,5]"), std::string::npos) << empty[0];
  EXPECT_TRUE(empty[1].starts_with("{\"summary\":{\"races\":0,")) << empty[1];
  EXPECT_EQ(raced({"--shard", "5/5", "--format", "csv"}), CsvHeader);
  EXPECT_TRUE(raced({"--shard", "4/5"}).starts_with("0 races in ")) << raced({"--shard", "4/5"});

  std::vector<std::string> arguments{"--merge"};
  // In reverse, so the merge opens with the two empty shards and has to take the run's settings
  // from a file that holds no race.
  arguments.insert(arguments.end(), shards.rbegin(), shards.rend());
  arguments.insert(arguments.end(), {"--format", "json"});
  const auto merged = RunRunner(arguments, run.scratch);
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(WithoutSummary(merged.out), WithoutSummary(whole));
  // An empty shard by itself is no error either: the total of 3 is in its header, and the exit
  // status stays 0.
  const auto alone = RunRunner({"--merge", shards[3]}, run.scratch);
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_TRUE(alone.out.starts_with("0 of 3 races merged from 1 file (")) << alone.out;
}

}  // namespace
}  // namespace skitterun
