/*
 * Checks that a league's header and course results survive being written as JSON lines and read
 * back, and that lines at odds with their header are refused. The tests build on one sample
 * header, which gives TLeagueResults the names and numbers behind its brain, maze and start
 * indexes. Results enter through Set or, from a parsed line, through ReadCourseLine; either way a
 * course already held is refused. Round trips are judged mostly by writing again and comparing the
 * text.
 */
#include "runner/league_results.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/errors.h"
#include "runner/json.h"
#include "runner/options.h"

namespace skitterun {
namespace {

// The expected labels, seeds, densities and messages in the tests are worked out from these
// values, so a change here must be carried through to them.
TLeagueHeader SomeHeader() {
  TLeagueHeader header;
  header.version = "1.0";
  header.files = {{"a.MAZ", "0123456789abcdef"}};
  header.generate = 4;
  header.densities = {-3, 2};
  header.seed = 10;
  header.maxTurns = 5000;
  header.decisionLimitUs = 1000000;
  header.timeLimitUs = 0;
  header.shard = std::pair<std::uint64_t, std::uint64_t>{2, 3};
  header.folder = "/class";
  // The quotes in Bob's name make the header line depend on JSON escaping.
  header.brains = {{"Ann.so", "Ann", "aa"}, {"Bob.so", "Bob \"B\"", "bb"}};
  header.skipped = {{"Bad.so", "Bad.so: too short"}};
  return header;
}

TEST(LeagueResults, HeaderReadsBackAndNamesItsMazes) {
  const TLeagueHeader header = SomeHeader();
  const TLeagueHeader back = TLeagueHeader::FromJson(ParseJson(header.Line()).At("league"));
  EXPECT_EQ(back.Line(), header.Line());
  EXPECT_FALSE(header.Mismatch(back));
  EXPECT_EQ(header.MazeLabel(0), "a.MAZ");
  EXPECT_EQ(header.MazeLabel(1), "seed:10");
  // Loaded files come first, so index 4 is the fourth generated maze: 10 + (4 - 1) = 13.
  EXPECT_EQ(header.MazeLabel(4), "seed:13");
  // A loaded maze has no density; generated ones take the list in turn, so maze 3 wraps round to
  // -3.
  EXPECT_FALSE(header.MazeDensity(0));
  EXPECT_EQ(*header.MazeDensity(1), -3);
  EXPECT_EQ(*header.MazeDensity(2), 2);
  EXPECT_EQ(*header.MazeDensity(3), -3);
  // One file and four generated mazes fill indexes 0 to 4.
  EXPECT_THROW(header.MazeSeed(5), TRangeError);
}

// The sandbox reads back as written; a league from before it read none, and a sandbox is yes, no
// or mixed, a memory limit only with yes.
TEST(LeagueResults, HeaderCarriesItsSandbox) {
  TLeagueHeader sandboxed = SomeHeader();
  sandboxed.sandboxed = "yes";
  sandboxed.memoryLimitMb = 512;
  const TLeagueHeader back = TLeagueHeader::FromJson(ParseJson(sandboxed.Line()).At("league"));
  EXPECT_EQ(back.sandboxed, "yes");
  EXPECT_EQ(back.memoryLimitMb, 512u);
  EXPECT_FALSE(SomeHeader().Mismatch(sandboxed));

  std::string old = SomeHeader().Line();
  // Cuts from the comma before the key up to the closing braces, so the rest is still valid JSON.
  old.erase(old.find(",\"sandboxed\""), old.find("}}") - old.find(",\"sandboxed\""));
  EXPECT_EQ(TLeagueHeader::FromJson(ParseJson(old).At("league")).sandboxed, "no");
  for (const char* wrong : {"\"sandboxed\":\"maybe\",\"memoryLimitMb\":null",
                            "\"sandboxed\":\"no\",\"memoryLimitMb\":64"}) {
    std::string line = SomeHeader().Line();
    // Keeps the comma and the braces, so the refusal comes from the values and not from broken
    // syntax.
    line.replace(line.find("\"sandboxed\""), line.find("}}") - line.find("\"sandboxed\""), wrong);
    EXPECT_THROW(TLeagueHeader::FromJson(ParseJson(line).At("league")), TJsonError) << wrong;
  }
}

// Courses that are not the same courses: each named; other brains, another shard or folder are
// the same courses.
TEST(LeagueResults, MismatchesNameWhatDiffers) {
  const struct {
    std::function<void(TLeagueHeader&)> change;
    const char* said;
  } cases[] = {
      {[](TLeagueHeader& h) { h.seed = 11; }, "its first seed differs (11, not 10)"},
      {[](TLeagueHeader& h) { h.generate = 5; }, "its --generate differs (5, not 4)"},
      {[](TLeagueHeader& h) { h.densities = {-3}; }, "its --density differs (-3, not -3,2)"},
      {[](TLeagueHeader& h) { h.maxTurns = 10; }, "its --max-turns differs (10, not 5000)"},
      {[](TLeagueHeader& h) { h.files[0].fingerprint = "x"; }, "its maze file 1 (a.MAZ)"},
      {[](TLeagueHeader& h) { h.timeLimitUs = 5; }, "its --time-limit differs"},
      {[](TLeagueHeader& h) { h.version = "2.0"; }, "its version differs"},
  };
  for (const auto& c : cases) {
    TLeagueHeader other = SomeHeader();
    c.change(other);
    // The argument's value is named first: seed 11 against this header's 10 reads "11, not 10".
    const auto mismatch = SomeHeader().Mismatch(other);
    // Must stop the test on an empty optional, because the next line dereferences it.
    ASSERT_TRUE(mismatch) << c.said;
    EXPECT_NE(mismatch->find(c.said), std::string::npos) << *mismatch;
  }
  TLeagueHeader others = SomeHeader();
  others.brains = {{"Cy.so", "Cy", "cc"}};
  others.shard.reset();
  others.folder = "/elsewhere";
  EXPECT_FALSE(SomeHeader().Mismatch(others));
}

TEST(LeagueResults, CoursesReadBackAsWrittenAndComeOnce) {
  TLeagueResults results(SomeHeader());
  TCourseResult home;
  home.arrived = true;
  home.turn = 321;
  home.invalid = 2;
  home.fewest = 99;
  TCourseResult crashed;
  // The comma and quotes put both CSV and JSON quoting to the test in the round trip below.
  crashed.fault = "the brain of ant #3 (Bob.so) crashed, \"badly\"";
  results.Set(0, 1, 0, home);
  results.Set(1, 4, 5, crashed);
  // Even an identical result is refused the second time.
  EXPECT_THROW(results.Set(0, 1, 0, home), TUsageError);
  // Start index 0 is written as 2, and the empty last field is the missing fault.
  EXPECT_EQ(results.CsvRow(0, 1, 0), "Ann.so,Ann,aa,seed:10,-3,2,true,321,99,2,\n");
  EXPECT_TRUE(results.Faulted(1, 4, 5));
  // A course that did not arrive has no turn.
  EXPECT_FALSE(results.Turn(1, 4, 5));
  EXPECT_FALSE(results.Has(0, 0, 0));

  TLeagueResults back(SomeHeader());
  for (const auto& [brain, maze, start] : {std::tuple{0, 1, 0}, std::tuple{1, 4, 5}})
    ReadCourseLine(ParseJson(results.JsonLine(brain, maze, start)), back);
  for (const auto& [brain, maze, start] : {std::tuple{0, 1, 0}, std::tuple{1, 4, 5}}) {
    EXPECT_EQ(back.CsvRow(brain, maze, start), results.CsvRow(brain, maze, start));
    EXPECT_EQ(back.JsonLine(brain, maze, start), results.JsonLine(brain, maze, start));
  }
  // The line itself is good; it fails only because back already holds that course.
  EXPECT_THROW(ReadCourseLine(ParseJson(results.JsonLine(0, 1, 0)), back), TUsageError);
  EXPECT_THROW(results.Get(2, 0, 0), TRangeError);
}

// Lines no league writes are refused, not taken.
TEST(LeagueResults, LinesNoLeagueWritesAreRefused) {
  TLeagueResults results(SomeHeader());
  const std::string good =
      R"({"brain":"Ann.so","maze":"seed:10","mazeNumber":2,"density":-3,"start":2,)"
      R"("arrived":true,"turn":5,"fewest":3,"invalid":0,"fault":null})";
  // Shows that the unchanged line is accepted, so each refusal below is due to its one edit.
  ReadCourseLine(ParseJson(good), results);
  // mazeNumber counts from 1: 2 is seed:10, 9 is past the five mazes, and 3 exists but contradicts
  // the label. Turn 5001 is one over maxTurns.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"Ann.so\"", "\"Cy.so\""},
           {"\"mazeNumber\":2", "\"mazeNumber\":9"},
           {"\"mazeNumber\":2", "\"mazeNumber\":3"},
           {"\"start\":2", "\"start\":8"},
           {"\"turn\":5", "\"turn\":5001"},
           {"\"turn\":5", "\"turn\":0"},
           {"\"fault\":null", "\"fault\":\"\""},
       }) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    // An empty set for each line keeps a duplicate course, which throws TUsageError, from hiding
    // the expected TJsonError.
    TLeagueResults fresh(SomeHeader());
    EXPECT_THROW(ReadCourseLine(ParseJson(line), fresh), TJsonError) << line;
  }
}

}  // namespace
}  // namespace skitterun
