#pragma once

// The league's table as data: a row per brain, the pairwise matrix and the tables per density,
// for the text, CSV and JSON writers and for any page that shows it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league_results.h"

namespace skitterun {

struct TLeagueRow {
  std::size_t brain = 0;  // into the results' brains
  std::size_t rank = 0;   // from 1
  double rating = 0;
  double low = 0;  // the 95 % interval
  double high = 0;
  // Its interval overlaps the one of the brain ranked above it: the data cannot tell them apart.
  bool overlapsAbove = false;
  double wins = 0;  // share of its pairwise comparisons won, a tie half
  std::uint64_t courses = 0;
  std::uint64_t arrived = 0;
  std::optional<double> meanTurns;       // over the courses it finished
  std::optional<double> medianToFewest;  // turns over fewest advances; not home counts as worst
  std::uint64_t faults = 0;
};

struct TWorstCourse {
  std::uint64_t maze = 0;
  int start = 0;                      // 0..5
  std::optional<std::int32_t> turns;  // none: not home
  std::optional<std::int32_t> fewest;
};

struct TPairCell {
  std::uint64_t courses = 0;  // both raced
  double share = 0;           // the row brain's, a tie half
  double low = 0;
  double high = 0;
};

struct TLeagueStanding {
  std::optional<std::int8_t> density;  // none: the whole league, or its maze files
  std::string title;
  std::uint64_t mazes = 0;
  std::vector<TLeagueRow> rows;  // by rating, best first
};

struct TLeagueTable {
  TLeagueStanding all;
  std::vector<TLeagueStanding> byDensity;  // when the league has more than one density
  // n x n by the results' brain order, row against column; courses 0 where they share none.
  std::vector<TPairCell> pairs;
  std::vector<std::vector<TWorstCourse>> worst;  // per brain, worst first
  std::size_t resamples = 0;
  std::uint64_t seed = 0;
};

// The table of `results`, its intervals from `resamples` resamples of the mazes drawn from `seed`.
TLeagueTable MakeLeagueTable(const TLeagueResults& results, std::uint64_t seed,
                             std::size_t resamples);

// Facts of the run beside the table, for the text summary.
struct TLeagueFacts {
  double seconds = 0;
  int jobs = 0;
  std::uint64_t trials = 0;  // time trials raced
  std::size_t merged = 0;    // files merged; 0: a run
  // Whether the league's brains ran restricted, as one line; empty: nothing to say.
  std::string sandbox;
};

std::string LeagueTableText(const TLeagueResults& results, const TLeagueTable& table,
                            const TLeagueFacts& facts);
// {"table":{...}} and a line end.
std::string LeagueTableJson(const TLeagueResults& results, const TLeagueTable& table);
// The pairwise matrix as CSV, a row per ordered pair.
std::string LeaguePairsCsv(const TLeagueResults& results, const TLeagueTable& table);

// The table's columns (heading, numeric) and a row's cells, as the text shows them.
std::vector<std::pair<std::string, bool>> LeagueColumns();
std::vector<std::string> LeagueRowTexts(const TLeagueResults& results, const TLeagueRow& row);
// What the table's figures are, in a line; and the mark of a rank that overlaps the one above.
std::string RatingNote(const TLeagueTable& table);
inline constexpr std::string_view OverlapNote =
    "~ its interval overlaps the one above: the data cannot tell the two apart";
// "density 2" and the like, as the tables are titled.
std::string DensityTitle(std::int8_t density);
// "seed:5 from x 3: 120 turns, fewest 40"
std::string WorstCourseText(const TLeagueHeader& header, const TWorstCourse& course);

// The most brains whose pairwise matrix the text shows.
inline constexpr std::size_t MostPairsInText = 12;

}  // namespace skitterun
