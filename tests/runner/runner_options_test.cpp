/*
 * Checks how the race runner's command line becomes a TRunOptions, or a TUsageError that says why
 * not, and how the built programs answer help, version and bad usage. The RunOptions tests call
 * ParseRunOptions directly and compare fields or messages. The RunnerProgram tests start the real
 * executables and compare exit status, standard output and standard error. Their expected text
 * comes largely from the runner's own UsageText, RunOptionTable and DensityTable, so they check
 * that the printed help agrees with those tables.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/version.h"
#include "maze/maze_generator.h"
#include "runner/options.h"
#include "runner/runner_support.h"

namespace skitterun {
namespace {

using namespace test;

// A value may follow its option as the next argument or after an equals sign, and one command line
// may mix the two. Later parts go through defaults, implied settings and the pairs of options that
// may go together.
TEST(RunOptions, ReadsEveryOptionInBothSpellings) {
  const TRunOptions o = ParseRunOptions(
      {"--brains",      "lineup",  "--maze",           "b.MAZ",     "--maze=a.MAZ",
       "--generate",    "5",       "--seed=7",         "--density", "a bit dark",
       "--max-turns",   "300",     "--jobs=3",         "--format",  "csv",
       "--trace",       "t.csv",   "--save-mazes",     "saved",     "--snapshot",
       "s.png",         "--quiet", "--decision-limit", "0.25",      "--time-limit=90",
       "--trace-slots", "1,3-4",   "--trace-races",    "2,5-9,3"});
  EXPECT_EQ(o.brains, std::filesystem::path("lineup"));
  // --maze may be repeated, unlike --seed or --quiet, and the files keep the order in which they
  // were given, whichever spelling each used.
  EXPECT_EQ(o.mazes, (std::vector<std::string>{"b.MAZ", "a.MAZ"}));
  EXPECT_EQ(o.generate, 5u);
  EXPECT_EQ(o.seed, 7u);
  // A density can be given by its label as well as by its number; this label is level -1.
  EXPECT_EQ(o.density, -1);
  EXPECT_EQ(o.maxTurns, 300);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.format, TOutputFormat::Csv);
  EXPECT_EQ(o.trace, "t.csv");
  EXPECT_EQ(o.saveMazes, "saved");
  EXPECT_EQ(o.snapshot, "s.png");
  EXPECT_TRUE(o.quiet);
  // Limits are read as decimal seconds but kept finer than that: 0.25 becomes 250 ms.
  EXPECT_EQ(o.decisionLimit, std::chrono::milliseconds(250));
  EXPECT_EQ(o.timeLimit, std::chrono::seconds(90));
  // Slot n is bit n - 1, so "1,3-4" sets bits 0, 2 and 3, which is 0b1101.
  EXPECT_EQ(o.traceSlots, 0b1101);
  // An ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(o.traceRaces);
  // The list "2,5-9,3" is out of order on purpose. Races 1 to 10 include the neighbours on both
  // sides of the range, 4 and 10, so an end that is off by one shows up.
  for (std::uint64_t race = 1; race <= 10; ++race)
    EXPECT_EQ(o.traceRaces->Contains(race), race == 2 || race == 3 || (race >= 5 && race <= 9))
        << race;
  // The largest race named is 9 although the run has only 7: a trace list may reach past the last
  // race, where --snapshot-at is refused for it.
  EXPECT_EQ(o.traceRaces->Largest(), 9u);
  // Two maze files and five generated mazes make seven races.
  EXPECT_EQ(o.RaceCount(), 7u);

  // The shortest command line that can race, as an empty one is refused; whatever it leaves out
  // must show its default.
  const TRunOptions defaults = ParseRunOptions({"--generate", "1"});
  EXPECT_FALSE(defaults.brains);
  EXPECT_FALSE(defaults.seed);
  EXPECT_EQ(defaults.density, 0);
  EXPECT_EQ(defaults.maxTurns, 100000);
  EXPECT_EQ(defaults.jobs, 0);
  EXPECT_EQ(defaults.format, TOutputFormat::Text);
  EXPECT_EQ(defaults.decisionLimit, std::chrono::seconds(10));
  EXPECT_EQ(defaults.timeLimit.count(), 0);
  // Six bits, one for each slot: all ants are traced unless --trace-slots chooses some.
  EXPECT_EQ(defaults.traceSlots, 0b111111);
  EXPECT_FALSE(defaults.traceRaces);
  EXPECT_EQ(defaults.trailSlots, 0b111111);
  EXPECT_EQ(defaults.marks, 0);
  const TRunOptions look = ParseRunOptions(
      {"--generate", "1", "--snapshot", "s.png", "--trails-slots", "2,4-5", "--marks", "4"});
  EXPECT_TRUE(look.trails) << "a chosen ant's path is a trail";
  // "2,4-5" sets bits 1, 3 and 4.
  EXPECT_EQ(look.trailSlots, 0b011010);
  EXPECT_EQ(look.marks, 4);
  // The digit before the point may be left out, but a point alone is refused in the next test.
  EXPECT_EQ(ParseRunOptions({"--generate", "1", "--decision-limit", ".5"}).decisionLimit,
            std::chrono::milliseconds(500));
  // The upper bound itself is allowed; 1000000.5 is refused in the next test.
  EXPECT_EQ(ParseRunOptions({"--generate", "1", "--time-limit", "1000000"}).timeLimit,
            std::chrono::seconds(1000000));
  EXPECT_EQ(ParseRunOptions({"--generate", "1", "--density=-3"}).density, -3);
  EXPECT_TRUE(ParseRunOptions({"--check", "--brains", "x"}).check);
  EXPECT_FALSE(defaults.inProcess);
  EXPECT_TRUE(ParseRunOptions({"--generate", "1", "--in-process"}).inProcess);
  // An explicit --jobs 0 turns inProcess on, while the default run also has jobs at 0 with
  // inProcess off. The field jobs alone therefore cannot tell the two apart.
  EXPECT_TRUE(ParseRunOptions({"--generate", "1", "--jobs", "0"}).inProcess);
  // Help goes before any check of how the options fit together.
  EXPECT_TRUE(ParseRunOptions({"--check", "--generate", "2", "--help"}).help);
  EXPECT_TRUE(ParseRunOptions({"--version", "--check", "--generate", "2"}).version);
  // The pair holds K first and N second, with K counted from 1.
  EXPECT_EQ(ParseRunOptions({"--generate", "9", "--shard", "2/5"}).shard, std::pair(2ul, 5ul));
  // Past the run's last race: a shard of none, whose results are empty.
  EXPECT_EQ(ParseRunOptions({"--generate", "2", "--shard", "3/4"}).shard, std::pair(3ul, 4ul));
  EXPECT_FALSE(defaults.sandbox);
  EXPECT_FALSE(SandboxedRun(defaults));
  // The limit has a value even when the run is not sandboxed, though giving --memory-limit there
  // is refused.
  EXPECT_EQ(defaults.memoryLimitMb, 1024u);
  const TRunOptions sandboxed =
      ParseRunOptions({"--generate", "1", "--sandbox", "--memory-limit=256"});
  EXPECT_TRUE(SandboxedRun(sandboxed));
  EXPECT_EQ(sandboxed.memoryLimitMb, 256u);
  EXPECT_FALSE(SandboxedRun(ParseRunOptions({"--generate", "1", "--no-sandbox"})));
  EXPECT_TRUE(SandboxedRun(ParseRunOptions({"--check", "--sandbox"})));
  // After --merge, bare arguments are result files, even with another option between them. Without
  // it, a bare argument such as "a.MAZ" is an error.
  const TRunOptions merge = ParseRunOptions({"--merge", "a.jsonl", "--format", "csv", "b.jsonl"});
  EXPECT_TRUE(merge.merging);
  EXPECT_EQ(merge.merge, (std::vector<std::string>{"a.jsonl", "b.jsonl"}));
  EXPECT_EQ(merge.format, TOutputFormat::Csv);
  const TRunOptions at = ParseRunOptions(
      {"--generate", "3", "--rotate", "--snapshot", "s.png", "--snapshot-at", "17:40"});
  // With --rotate each maze is raced six times, so 3 mazes make 18 races. Race 17 in --snapshot-at
  // is in range only because of that.
  EXPECT_EQ(at.RaceCount(), 18u);
  EXPECT_EQ(at.snapshotRace, 17u);
  EXPECT_EQ(at.snapshotTurn, 40);
  // Without ":TURN" the turn stays unset, so it can be told from any turn given.
  EXPECT_FALSE(
      ParseRunOptions({"--generate", "3", "--snapshot", "s", "--snapshot-at", "2"}).snapshotTurn);
  const TRunOptions report =
      ParseRunOptions({"--generate", "9", "--report", "r.html", "--report-races", "2,4-5"});
  EXPECT_EQ(report.report, "r.html");
  ASSERT_TRUE(report.reportRaces);
  EXPECT_TRUE(report.reportRaces->Contains(4));
  EXPECT_FALSE(report.reportRaces->Contains(3));
  // "none" gives a list that is present but empty, while leaving the option out gives no list at
  // all. Code that reads reportRaces has to keep these two apart.
  const TRunOptions none =
      ParseRunOptions({"--generate", "9", "--report", "r.html", "--report-races", "none"});
  ASSERT_TRUE(none.reportRaces);
  EXPECT_TRUE(none.reportRaces->ranges.empty());
  EXPECT_FALSE(ParseRunOptions({"--generate", "9", "--report", "r.html"}).reportRaces);
  EXPECT_EQ(ParseRunOptions({"--merge", "a.jsonl", "--report", "r.html"}).report, "r.html");
  // --replay-page takes two bare arguments in a fixed order: the record to read, then the page to
  // write.
  const TRunOptions page = ParseRunOptions({"--replay-page", "race-3.skrace", "race-3.html"});
  EXPECT_TRUE(page.replayPage);
  EXPECT_EQ(page.replayRecord, "race-3.skrace");
  EXPECT_EQ(page.replayOut, "race-3.html");
}

// Many rows sit just past a limit. Seed 2^64 - 1 with two mazes would need seed 2^64 for the
// second, while 2^64 - 2, tried after the loop, still fits. Likewise 2147483648 turns is one more
// than the largest accepted, and 257 jobs is one more than 256.
TEST(RunOptions, RefusesWhatCannotRunWithItsReason) {
  const struct {
    std::vector<std::string> arguments;
    // Looked for anywhere in the message, so a row may quote just the part that matters to it.
    const char* reason;
  } cases[] = {
      {{}, "nothing to race: give --maze FILE or --generate N"},
      {{"--generate"}, "--generate needs a value"},
      {{"--generate", "0"},
       "--generate takes a whole number from 1 to 9223372036854775807, not \"0\""},
      {{"--generate", "12x"}, "--generate takes a whole number"},
      {{"--generate", "-4"}, "--generate takes a whole number"},
      {{"--generate", "2", "--max-turns", "0"},
       "--max-turns takes a whole number from 1 to 2147483647"},
      {{"--generate", "2", "--max-turns", "2147483648"}, "--max-turns takes a whole number"},
      {{"--generate", "2", "--jobs", "257"}, "--jobs takes a whole number from 0 to 256"},
      {{"--generate", "2", "--in-process", "--jobs", "2"},
       "--in-process races in the runner's own process: drop --jobs"},
      {{"--league", "class", "--in-process"}, "--in-process races a lineup: a league races each"},
      {{"--check", "--in-process"}, "--check runs no race: drop --in-process"},
      {{"--generate", "2", "--density", "3"}, "--density takes -3..2 or one of \"Dark Silly\""},
      {{"--generate", "2", "--density", "Optimal"}, "not \"Optimal\""},
      {{"--generate", "2", "--format", "xml"}, "--format takes text, csv or json, not \"xml\""},
      {{"--generate", "2", "--seed", "1", "--seed", "2"}, "--seed is given twice"},
      {{"--generate", "2", "--quiet", "--quiet"}, "--quiet is given twice"},
      {{"--generate", "2", "--quiet=yes"}, "--quiet takes no value"},
      {{"--maze", "a.MAZ", "--seed", "4"}, "--seed applies to --generate only"},
      {{"--maze", "a.MAZ", "--density", "1"}, "--density applies to --generate only"},
      {{"--maze="}, "--maze needs a file name"},
      {{"--generate", "2", "--trace", ""}, "--trace needs a file name"},
      {{"--generate", "2", "--bogus"}, "unknown option --bogus"},
      {{"a.MAZ"}, "unexpected argument \"a.MAZ\" (a maze file goes after --maze)"},
      {{"--check", "--generate", "2"}, "--check runs no race: drop --generate"},
      {{"--generate", "2", "--sandbox", "--no-sandbox"},
       "--sandbox and --no-sandbox cannot go together"},
      {{"--generate", "2", "--memory-limit", "64"},
       "--memory-limit applies to a sandboxed run only (--sandbox)"},
      {{"--generate", "2", "--no-sandbox", "--memory-limit", "64"},
       "--memory-limit applies to a sandboxed run only (--sandbox)"},
      {{"--generate", "2", "--sandbox", "--memory-limit", "0"},
       "--memory-limit takes a whole number from 1 to 1048576, not \"0\""},
      {{"--generate", "2", "--sandbox", "--save-mazes", "m"},
       "--save-mazes cannot go with --sandbox: the workers that save the mazes may not write"},
      {{"--check", "--maze", "a.MAZ"}, "--check runs no race: drop --maze"},
      {{"--generate", "2", "--seed", "18446744073709551615"}, "S + N - 1 to stay below 2^64"},
      {{"--generate", "2", "--decision-limit", "0"}, "--decision-limit takes a number of seconds"},
      {{"--generate", "2", "--decision-limit", "0.0001"}, "from 0.001 to 1000000"},
      {{"--generate", "2", "--time-limit", "1e3"}, "--time-limit takes a number of seconds"},
      {{"--generate", "2", "--time-limit", "-1"}, "--time-limit takes a number of seconds"},
      {{"--generate", "2", "--time-limit", "1000000.5"}, "--time-limit takes a number"},
      {{"--generate", "2", "--time-limit", "."}, "--time-limit takes a number"},
      {{"--generate", "2", "--trace-slots", "1"}, "--trace-slots applies to --trace only"},
      {{"--generate", "2", "--trace", "t", "--trace-slots", "7"},
       "--trace-slots takes numbers from 1 to 6 and ranges such as 2,5-9, not \"7\""},
      {{"--generate", "2", "--trace", "t", "--trace-slots", "1,,2"}, "--trace-slots takes"},
      {{"--generate", "2", "--trace", "t", "--trace-races", "0"}, "--trace-races takes numbers"},
      {{"--generate", "4", "--shard", "0/3"}, "--shard takes K/N with 1 <= K <= N"},
      {{"--generate", "4", "--shard", "4/3"}, "--shard takes K/N with 1 <= K <= N, such as 3/8"},
      {{"--generate", "4", "--shard", "3"}, "--shard takes K/N"},
      {{"--merge"}, "--merge needs the JSON result files to merge"},
      {{"--merge", "a", "--generate", "2"},
       "--merge takes only --format, --quiet, --replace, --pairs and --report: drop "},
      {{"--generate", "2", "--snapshot-at", "1"}, "--snapshot-at needs --snapshot FILE.png"},
      {{"--generate", "2", "--marks", "1"}, "--marks needs --snapshot FILE.png"},
      {{"--generate", "2", "--trails-slots", "1"}, "--trails-slots needs --snapshot FILE.png"},
      {{"--generate", "2", "--snapshot", "s.png", "--marks", "7"}, "--marks takes"},
      {{"--generate", "2", "--snapshot", "s.png", "--trails-slots", "0"}, "--trails-slots takes"},
      {{"--generate", "2", "--report-races", "1"}, "--report-races needs --report FILE.html"},
      {{"--generate", "2", "--report", "r", "--report-races", "x"}, "--report-races takes"},
      {{"--check", "--report", "r"}, "--check runs no race: drop --report"},
      {{"--replay-page", "a.skrace"}, "--replay-page needs a race record and the page to write"},
      {{"--replay-page", "a", "b", "--generate", "2"}, "--replay-page takes only --quiet: drop "},
      {{"--generate", "2", "--snapshot", "s", "--snapshot-at", "3"},
       "--snapshot-at names race 3, but the run has 2"},
      {{"--generate", "2", "--snapshot", "s", "--snapshot-at", "1:x"}, "--snapshot-at TURN takes"},
      {{"--generate", "4", "--snapshot", "s", "--snapshot-at", "2", "--shard", "1/2"},
       "--snapshot-at names race 2, which is not in --shard 1/2"},
      {{"--generate", "9223372036854775807", "--rotate"}, "needs 6 N races to stay below 2^64"},
      {{"--generate", "2", "--trace", "t", "--trace-races", "5-3"},
       "--trace-races has a range that runs backwards: 5-3"},
  };
  for (const auto& c : cases) {
    // Stays in place when the arguments are accepted, and no expected reason occurs in it, so a
    // command line that wrongly parses fails its row.
    std::string reason = "(none)";
    try {
      ParseRunOptions(c.arguments);
    } catch (const TUsageError& e) {
      reason = e.what();
    }
    EXPECT_NE(reason.find(c.reason), std::string::npos)
        << "got: " << reason << "\nwanted: " << c.reason;
  }
  // The last seed that still fits.
  EXPECT_NO_THROW(ParseRunOptions({"--generate", "2", "--seed", "18446744073709551614"}));
}

// Bad usage: status 2, the reason on one line, then the usage; nothing on standard output.
TEST(RunnerProgram, BadUsageSaysWhyAndShowsTheUsage) {
  const TBrainFolder scratch;
  // The first element spells out its type because the loop deduces the list's element type from
  // it; the bare braces after it have no type of their own.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--generate", "x"}, {"--jobs", "2", "--frobnicate"}}) {
    const auto run = RunRunner(arguments, scratch);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const auto lines = Lines(run.err);
    // One line for the reason plus the whole usage. It is an ASSERT because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1 + Lines(UsageText()).size()) << run.err;
    EXPECT_TRUE(lines[0].starts_with("skitterun-race: ")) << lines[0];
    // The 1 skips the newline that ends the reason; from there on the text must be the usage, byte
    // for byte.
    EXPECT_EQ(run.err.substr(lines[0].size() + 1), UsageText());
  }
}

TEST(RunnerProgram, BothProgramsTellTheirVersion) {
  const TBrainFolder scratch;
  const auto runner = RunRunner({"--version"}, scratch);
  EXPECT_EQ(runner.status, 0);
  // PROJECT_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
  EXPECT_EQ(runner.out, "skitterun-race " PROJECT_VERSION "\n");
  const std::string out = (scratch / "window.txt").string();
  // The window program is started through the shell, with its output sent to a file in the scratch
  // folder to be read back.
  EXPECT_EQ(std::system((std::string(WINDOW_PROGRAM) + " --version > " + out).c_str()), 0);
  EXPECT_EQ(test::FileText(out), "skitterun " PROJECT_VERSION "\n");
}

TEST(RunnerProgram, HelpShowsTheUsageAndALinePerOption) {
  const TBrainFolder scratch;
  const auto run = RunRunner({"--help"}, scratch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with(UsageText()));
  // Each option of the table on a line of its own, and no other.
  std::size_t listed = 0;
  // Two spaces and a dash mark the start of an option's entry, so a wrapped line of help text must
  // not begin that way or the count goes wrong.
  for (const std::string& line : Lines(run.out)) listed += line.starts_with("  -") ? 1 : 0;
  EXPECT_EQ(listed, RunOptionTable().size());
  // The help flows into the columns left, so its words are compared without the line breaks.
  const auto words = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = Squeezed(text);
    // The newline that ends the text has become a space. Dropping it lets the result be matched in
    // the middle of a longer text.
    if (text.ends_with(' ')) text.pop_back();
    return text;
  };
  const std::string flowed = words(run.out);
  for (const TRunOption& option : RunOptionTable()) {
    // The entry's head is built as the help prints it: alias and comma if there is one, the name,
    // then the argument if it takes one. The newline in front ties the match to the start of a
    // line.
    const std::string head = "\n  " + (option.alias.empty() ? "" : option.alias + ", ") +
                             option.name + (option.argument.empty() ? "" : " " + option.argument);
    const std::size_t at = run.out.find(head);
    ASSERT_NE(at, std::string::npos) << head;
    // The head must end here; otherwise one that is only the beginning of a longer option's name
    // would pass.
    EXPECT_TRUE(run.out[at + head.size()] == ' ' || run.out[at + head.size()] == '\n') << head;
    // The option's help has to come straight after its own head, so a text printed beside the
    // wrong option is caught.
    EXPECT_NE(flowed.find(words(head) + " " + words(option.help)), std::string::npos) << head;
  }
}

// Both programs' help, read in an 80-column terminal, has no line that wraps.
TEST(RunnerProgram, EveryHelpLineFitsEightyColumns) {
  const TBrainFolder scratch;
  // Both names are string literals, so each is copied into a std::string that can be joined with +
  // below.
  for (const std::string program : {RUNNER_PROGRAM, WINDOW_PROGRAM}) {
    SCOPED_TRACE(program);
    const std::string out = (scratch / "help.txt").string();
    ASSERT_EQ(std::system((program + " --help > " + out).c_str()), 0);
    const std::vector<std::string> lines = Lines(test::FileText(out));
    // Keeps a program that prints next to nothing from passing, as the loop below would then have
    // little or nothing to check.
    EXPECT_GT(lines.size(), 10u);
    for (const std::string& line : lines) {
      // Counts characters, not bytes: in UTF-8 each byte after a character's first has the form
      // 10xxxxxx and is skipped, so a two-byte letter counts as one column.
      const auto columns =
          std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      EXPECT_LE(columns, 80) << line;
    }
  }
}

// Which number is which label, as the window's arrows show them.
TEST(RunnerProgram, VersionAndTheDensityNumbersWithTheirLabels) {
  const TBrainFolder scratch;
  const auto version = RunRunner({"--version"}, scratch);
  EXPECT_EQ(version.status, 0);
  // Here the version comes from the ProgramVersion constant, while the earlier test uses the
  // PROJECT_VERSION macro. Both must match the same output, so the two cannot drift apart.
  EXPECT_EQ(version.out, std::string("skitterun-race ") + ProgramVersion + "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(ParseRunOptions({"--check", "--generate", "2", "--version"}).version);

  const auto help = RunRunner({"--help"}, scratch);
  EXPECT_NE(help.out.find("\n  --version "), std::string::npos);
  for (const TDensityLevel& level : DensityTable) {
    const std::string pair = std::to_string(level.index) + " \"" + std::string(level.label) + "\"";
    // The space in front makes the number stand alone: without it, a label listed wrongly under -1
    // would still satisfy the search for 1.
    EXPECT_NE(help.out.find(" " + pair), std::string::npos) << pair;
  }
}

}  // namespace
}  // namespace skitterun
