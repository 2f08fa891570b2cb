#include <gtest/gtest.h>

#include "runner/runner_support.h"
#include "tools/options.h"

namespace skitterun {
namespace {

using testing::Lines;
using testing::RunRunner;
using testing::TBrainFolder;

TEST(RunOptions, ReadsEveryOptionInBothSpellings) {
  const TRunOptions o = ParseRunOptions(
      {"--brains", "lineup",     "--maze",    "b.MAZ",      "--maze=a.MAZ", "--generate",
       "5",        "--seed=7",   "--density", "a bit dark", "--max-turns",  "300",
       "--jobs=3", "--format",   "csv",       "--trace",    "t.csv",        "--save-mazes",
       "saved",    "--snapshot", "s.png",     "--quiet"});
  EXPECT_EQ(o.brains, std::filesystem::path("lineup"));
  EXPECT_EQ(o.mazes, (std::vector<std::string>{"b.MAZ", "a.MAZ"}));
  EXPECT_EQ(o.generate, 5u);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_EQ(o.density, -1);
  EXPECT_EQ(o.maxTurns, 300);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.format, TOutputFormat::Csv);
  EXPECT_EQ(o.trace, "t.csv");
  EXPECT_EQ(o.saveMazes, "saved");
  EXPECT_EQ(o.snapshot, "s.png");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.RaceCount(), 7u);

  const TRunOptions defaults = ParseRunOptions({"--generate", "1"});
  EXPECT_FALSE(defaults.brains);
  EXPECT_FALSE(defaults.seed);
  EXPECT_EQ(defaults.density, 0);
  EXPECT_EQ(defaults.maxTurns, 100000);
  EXPECT_EQ(defaults.jobs, 0);
  EXPECT_EQ(defaults.format, TOutputFormat::Text);
  EXPECT_EQ(ParseRunOptions({"--generate", "1", "--density=-3"}).density, -3);
  EXPECT_TRUE(ParseRunOptions({"--check", "--brains", "x"}).check);
  // Help goes before any check of how the options fit together.
  EXPECT_TRUE(ParseRunOptions({"--check", "--generate", "2", "--help"}).help);
}

TEST(RunOptions, RefusesWhatCannotRunWithItsReason) {
  const struct {
    std::vector<std::string> arguments;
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
      {{"--generate", "2", "--jobs", "0"}, "--jobs takes a whole number from 1 to 256"},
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
      {{"--check", "--maze", "a.MAZ"}, "--check runs no race: drop --maze"},
      {{"--generate", "2", "--seed", "18446744073709551615"}, "S + N - 1 to stay below 2^64"},
  };
  for (const auto& c : cases) {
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
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--generate", "x"}, {"--jobs", "2", "--frobnicate"}}) {
    const auto run = RunRunner(arguments, scratch);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 4u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("skitterun-race: ")) << lines[0];
    EXPECT_EQ(run.err.substr(lines[0].size() + 1), UsageText());
  }
}

TEST(RunnerProgram, HelpShowsTheUsageAndALinePerOption) {
  const TBrainFolder scratch;
  const auto run = RunRunner({"--help"}, scratch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with(UsageText()));
  for (const char* option :
       {"--brains DIR", "--maze FILE", "--generate N", "--density D", "--seed S", "--max-turns T",
        "--jobs J", "--format F", "--trace FILE", "--save-mazes DIR", "--snapshot FILE.png",
        "--check", "--quiet", "--help"}) {
    EXPECT_NE(run.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace skitterun
