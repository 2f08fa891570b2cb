#include "runner/league_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runner/json.h"
#include "runner/rating.h"

namespace skitterun {
namespace {

TLeagueHeader Header(std::uint64_t mazes, std::vector<std::int8_t> densities,
                     std::vector<std::string> brains) {
  TLeagueHeader header;
  header.version = "test";
  header.generate = mazes;
  header.densities = std::move(densities);
  header.seed = 1;
  header.folder = "league";
  for (const std::string& brain : brains) header.brains.push_back({brain, brain, "sha"});
  return header;
}

TCourseResult Home(std::int32_t turn, std::int32_t fewest = 50) {
  TCourseResult result;
  result.arrived = true;
  result.turn = turn;
  result.fewest = fewest;
  return result;
}

TCourseResult Stranded(std::string fault = {}) {
  TCourseResult result;
  result.fewest = 50;
  result.fault = std::move(fault);
  return result;
}

// Three brains with fixed turns on every course: A and B 100, C 200. A and B tie each other and
// beat C on each of the N courses; with the fit's one drawn course a pair, the likelihood equation
// of C gives strengths x, x, 1 with x = 2N + 1. Every maze is alike, so every resample is the
// whole again: intervals of no width.
TEST(LeagueTable, AConstructedLeagueHasItsKnownRatingsTieAndIntervals) {
  const std::uint64_t mazes = 5;
  TLeagueResults results(Header(mazes, {0}, {"A.so", "B.so", "C.so"}));
  for (std::uint64_t maze = 0; maze < mazes; ++maze) {
    for (int start = 0; start < SlotCount; ++start) {
      results.Set(0, maze, start, Home(100));
      results.Set(1, maze, start, Home(100));
      results.Set(2, maze, start, Home(200));
    }
  }
  const TLeagueTable table = MakeLeagueTable(results, 1, Resamples);
  const double courses = static_cast<double>(mazes * SlotCount);
  const double points = 400 * std::log10(2 * courses + 1);
  ASSERT_EQ(table.all.rows.size(), 3u);
  const TLeagueRow& a = table.all.rows[0];
  const TLeagueRow& b = table.all.rows[1];
  const TLeagueRow& c = table.all.rows[2];
  EXPECT_EQ(a.brain, 0u);
  EXPECT_EQ(b.brain, 1u);
  EXPECT_EQ(c.brain, 2u);
  EXPECT_NEAR(a.rating, 1500 + points / 3, 1e-6);
  EXPECT_NEAR(b.rating, 1500 + points / 3, 1e-6);
  EXPECT_NEAR(c.rating, 1500 - 2 * points / 3, 1e-6);
  for (const TLeagueRow& row : table.all.rows) {
    EXPECT_EQ(row.low, row.high) << row.brain;
    EXPECT_NEAR(row.low, row.rating, 1e-9) << row.brain;
    EXPECT_EQ(row.courses, mazes * SlotCount);
    EXPECT_EQ(row.arrived, row.courses);
    EXPECT_EQ(row.faults, 0u);
  }
  EXPECT_EQ(a.rank, 1u);
  EXPECT_FALSE(a.overlapsAbove);
  EXPECT_TRUE(b.overlapsAbove);  // the tie: the data cannot tell A from B
  EXPECT_FALSE(c.overlapsAbove);
  EXPECT_DOUBLE_EQ(a.wins, 0.75);
  EXPECT_DOUBLE_EQ(c.wins, 0.0);
  EXPECT_DOUBLE_EQ(*a.meanTurns, 100);
  EXPECT_DOUBLE_EQ(*c.medianToFewest, 4.0);
  const TPairCell& aOverC = table.pairs[0 * 3 + 2];
  EXPECT_EQ(aOverC.courses, mazes * SlotCount);
  EXPECT_DOUBLE_EQ(aOverC.share, 1.0);
  EXPECT_DOUBLE_EQ(aOverC.low, 1.0);
  EXPECT_DOUBLE_EQ(aOverC.high, 1.0);
  EXPECT_DOUBLE_EQ(table.pairs[0 * 3 + 1].share, 0.5);
  EXPECT_TRUE(table.byDensity.empty());

  const std::string text = LeagueTableText(results, table, {});
  EXPECT_NE(text.find("~ its interval overlaps the one above"), std::string::npos) << text;
  EXPECT_NE(text.find("pairwise"), std::string::npos) << text;
  const TJson json = ParseJson(LeagueTableJson(results, table));
  const auto& rows = json.At("table").At("rows").Items();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].At("brain").String(), "B.so");
  EXPECT_TRUE(rows[1].At("overlapsAbove").Bool());
  EXPECT_EQ(json.At("table").At("pairs").Items().size(), 6u);
}

// A brain that wins where it arrives but is stranded on another density: each density's table
// ranks on its own mazes, not home counts as worse than any number of turns, and its worst courses
// are the ones it never finished.
TEST(LeagueTable, DensitiesRankApartAndStrandedCoursesAreTheWorst) {
  TLeagueResults results(Header(4, {-1, 1}, {"Fast.so", "Steady.so"}));
  for (std::uint64_t maze = 0; maze < 4; ++maze) {
    for (int start = 0; start < SlotCount; ++start) {
      results.Set(0, maze, start, maze % 2 == 0 ? Home(100) : Stranded());
      results.Set(1, maze, start, maze == 3 && start == 0 ? Stranded("crashed") : Home(150));
    }
  }
  const TLeagueTable table = MakeLeagueTable(results, 1, Resamples);
  ASSERT_EQ(table.byDensity.size(), 2u);
  EXPECT_EQ(*table.byDensity[0].density, -1);
  EXPECT_EQ(table.byDensity[0].mazes, 2u);
  EXPECT_EQ(table.byDensity[0].rows[0].brain, 0u);
  EXPECT_EQ(table.byDensity[1].rows[0].brain, 1u);
  const TLeagueRow& fast = table.all.rows[0].brain == 0 ? table.all.rows[0] : table.all.rows[1];
  const TLeagueRow& steady = table.all.rows[0].brain == 1 ? table.all.rows[0] : table.all.rows[1];
  EXPECT_EQ(fast.arrived, 12u);
  EXPECT_FALSE(fast.medianToFewest);  // half its courses unfinished: no finite median
  EXPECT_EQ(steady.faults, 1u);
  EXPECT_DOUBLE_EQ(*steady.medianToFewest, 3.0);
  ASSERT_EQ(table.worst[0].size(), 3u);
  for (const TWorstCourse& worst : table.worst[0]) EXPECT_FALSE(worst.turns);
  EXPECT_EQ(table.worst[1].front().maze, 3u);
  EXPECT_EQ(table.worst[1].front().start, 0);
  const TJson json = ParseJson(LeagueTableJson(results, table));
  EXPECT_EQ(json.At("table").At("densities").Items().size(), 2u);
}

// Past twelve brains the text leaves the matrix to the JSON and the pairs file, which hold every
// ordered pair.
TEST(LeagueTable, ManyBrainsLeaveTheMatrixToTheFiles) {
  std::vector<std::string> names;
  for (int i = 0; i < 13; ++i) names.push_back("B" + std::to_string(10 + i) + ".so");
  TLeagueResults results(Header(1, {0}, names));
  for (std::size_t b = 0; b < names.size(); ++b) {
    for (int start = 0; start < SlotCount; ++start)
      results.Set(b, 0, start, Home(100 + static_cast<std::int32_t>(b)));
  }
  const TLeagueTable table = MakeLeagueTable(results, 1, Resamples);
  const std::string text = LeagueTableText(results, table, {});
  EXPECT_EQ(text.find("row against column"), std::string::npos);
  EXPECT_NE(text.find("78 pairs"), std::string::npos) << text;
  const std::string csv = LeaguePairsCsv(results, table);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 13 * 12);
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "brain,against,courses,share,low,high\n");
}

}  // namespace
}  // namespace skitterun
