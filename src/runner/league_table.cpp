/*
 * Turns the results of the raced courses into ranked standings and writes them as terminal text,
 * JSON and CSV. MakeLeagueTable runs Standing over the whole league, then again for each density,
 * and keeps the worst courses of each brain. Standing gathers pairwise counts, hands them to the
 * rating fit and adds plain figures such as mean turns. The writers only format the finished table
 * and look names up in the results' header, so they need the same results the table was made from.
 * Rows are in rank order while the pair matrix and the worst lists are indexed by brain, so
 * row.brain is the link between them.
 */
#include "league_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "maze/maze_generator.h"
#include "rating.h"
#include "summary_tables.h"
#include "text_escaping.h"

namespace skitterun {

namespace {

// The worst courses the text shows per brain.
constexpr std::size_t WorstShown = 3;

// Half courses won on one course by each of `a` and `b`: fewer turns wins; equal turns, or neither
// home, is half each.
void Compare(const std::optional<std::int32_t>& a, const std::optional<std::int32_t>& b,
             std::uint8_t& aHalves, std::uint8_t& bHalves) {
  // The test of b before *b keeps an empty optional from being read. Turns of 40 against 55 give 2
  // and 0, no arrival against 55 gives 0 and 2, and 40 against 40 gives 1 and 1. Each case hands
  // out two halves, which the course counts in Standing rely on.
  if (a && (!b || *a < *b)) {
    aHalves = 2;
    bHalves = 0;
  } else if (b && (!a || *b < *a)) {
    aHalves = 0;
    bHalves = 2;
  } else {
    aHalves = bHalves = 1;
  }
}

// The pairwise counts of the chosen mazes.
TPairwiseWins CountWins(const TLeagueResults& results, const std::vector<std::uint64_t>& mazes) {
  const std::size_t n = results.Brains();
  // Counts are kept apart per maze because the interval comes from resampling whole mazes. The
  // first index is the position k in the chosen list, not the maze number, so a list of mazes 10
  // and 12 fills entries 0 and 1.
  TPairwiseWins wins(n, mazes.size());
  std::vector<std::optional<std::int32_t>> turns(n);
  std::vector<bool> raced(n);
  for (std::size_t k = 0; k < mazes.size(); ++k) {
    for (int start = 0; start < SlotCount; ++start) {
      for (std::size_t b = 0; b < n; ++b) {
        // A course not raced and a course raced without arriving both leave turns[b] empty, so
        // raced keeps them apart: the first is left out of every comparison, the second loses to
        // any brain that got home.
        raced[b] = results.Has(b, mazes[k], start);
        turns[b] = raced[b] ? results.Turn(b, mazes[k], start) : std::nullopt;
      }
      for (std::size_t a = 0; a < n; ++a) {
        if (!raced[a]) continue;
        // Starting at a + 1 visits each pair once, and both directions are added below. The
        // diagonal is never added to.
        for (std::size_t b = a + 1; b < n; ++b) {
          if (!raced[b]) continue;
          std::uint8_t aHalves = 0;
          std::uint8_t bHalves = 0;
          Compare(turns[a], turns[b], aHalves, bHalves);
          wins.Add(k, a, b, aHalves);
          wins.Add(k, b, a, bHalves);
        }
      }
    }
  }
  return wins;
}

// Reorders the caller's values, which is fine for Standing since it clears them for the next
// brain. An infinite entry stands for a course not finished and pulls the median up without being
// dropped.
std::optional<double> Median(std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  const std::size_t middle = values.size() / 2;
  // Only the middle element has to be in its sorted place, so a full sort is not needed.
  // Everything before it is then no larger, which the even case below depends on.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  double median = values[middle];
  if (values.size() % 2 == 0) {
    // For an even count the lower of the two middle values is the largest of the front part. With
    // 1, 2, 4 and 9, middle is 2, the element there is 4, below is 2 and the median is 3.
    const double below =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    median = (below + median) / 2;
  }
  // With 1.5, 2 and two courses not finished the result would be infinite, so there is no median
  // to show. With 1.5, 2.5 and one not finished it is still 2.5.
  if (!std::isfinite(median)) return std::nullopt;
  return median;
}

// Builds one standing from the given mazes alone, rating fit included, so a brain's rating in a
// density's table is not a part of its rating in the whole league. `pairs` may be null when the
// matrix is not wanted.
TLeagueStanding Standing(const TLeagueResults& results, const std::vector<std::uint64_t>& mazes,
                         std::uint64_t seed, std::size_t resamples, std::vector<TPairCell>* pairs) {
  const std::size_t n = results.Brains();
  TLeagueStanding standing;
  standing.mazes = mazes.size();
  const TPairwiseWins wins = CountWins(results, mazes);
  const TRatingFit fit = FitWithInterval(wins, resamples, seed);
  // An n x n matrix over all the chosen mazes: entry b * n + other holds the halves b won against
  // other.
  const std::vector<double> halves = wins.Sum();
  std::vector<double> ratios;
  for (std::size_t b = 0; b < n; ++b) {
    TLeagueRow row;
    row.brain = b;
    row.rating = fit.rating[b];
    row.low = fit.low[b];
    row.high = fit.high[b];
    double won = 0;
    double met = 0;
    for (std::size_t other = 0; other < n; ++other) {
      won += halves[b * n + other];
      // Halves won by either side add up to all the halves at stake. One win and one tie against a
      // single opponent give 3 of 4, a share of 0.75. A brain that met nobody gets 0 rather than a
      // division by zero.
      met += halves[b * n + other] + halves[other * n + b];
    }
    row.wins = met > 0 ? won / met : 0;
    double turns = 0;
    ratios.clear();
    for (const std::uint64_t maze : mazes) {
      for (int start = 0; start < SlotCount; ++start) {
        // Courses the brain did not race count neither for nor against it, so the arrival share
        // and the mean rest on its own courses.
        if (!results.Has(b, maze, start)) continue;
        ++row.courses;
        const std::optional<std::int32_t> turn = results.Turn(b, maze, start);
        row.faults += results.Faulted(b, maze, start);
        if (turn) {
          ++row.arrived;
          turns += *turn;
        }
        const std::optional<std::int32_t> fewest = results.Fewest(maze, start);
        // A course with no known fewest, or with a fewest of 0, has no usable ratio and stays out
        // of the median, though it still counts in courses. Otherwise 120 turns against a fewest
        // of 40 give 3, and not arriving gives infinity.
        if (fewest && *fewest > 0) {
          ratios.push_back(turn ? *turn / static_cast<double>(*fewest)
                                : std::numeric_limits<double>::infinity());
        }
      }
    }
    // Stays empty when the brain never got home. The mean covers finished courses only, so it has
    // to be read beside the arrival share.
    if (row.arrived > 0) row.meanTurns = turns / static_cast<double>(row.arrived);
    row.medianToFewest = Median(ratios);
    standing.rows.push_back(row);
  }
  // Ties by file name: ratings apart by rounding alone are one rating.
  std::stable_sort(standing.rows.begin(), standing.rows.end(),
                   [](const TLeagueRow& a, const TLeagueRow& b) {
                     // Both sides are rounded before comparing, rather than tested for a small
                     // difference, because a tolerance would not be transitive and the sort needs
                     // a strict weak ordering. Equal ratings keep the brain order the rows were
                     // added in.
                     return std::round(a.rating * 1e6) > std::round(b.rating * 1e6);
                   });
  // Must follow the sort, since the overlap looks at the neighbour above. Tied ratings still get
  // separate ranks. If the row above has a low of 1480, a high of 1490 sets the mark and a high of
  // 1470 does not.
  for (std::size_t i = 0; i < standing.rows.size(); ++i) {
    standing.rows[i].rank = i + 1;
    // Within a millionth of a point is the same rating: a tie fitted with rounding apart.
    if (i > 0)
      standing.rows[i].overlapsAbove = standing.rows[i].high >= standing.rows[i - 1].low - 1e-6;
  }
  if (pairs) {
    // Every cell starts with 0 courses, and the writers take that as no data. The diagonal and
    // pairs that never met keep it.
    pairs->assign(n * n, {});
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = 0; b < n; ++b) {
        // Each shared course put two halves into the two directions together, so a win, a tie and
        // a loss make 3 + 3 = 6 halves, or 3 courses.
        const double both = halves[a * n + b] + halves[b * n + a];
        if (a == b || both == 0) continue;
        (*pairs)[a * n + b] = {static_cast<std::uint64_t>(both / 2), fit.share[a * n + b],
                               fit.shareLow[a * n + b], fit.shareHigh[a * n + b]};
      }
    }
  }
  return standing;
}

// Worse first: not home before home, then more turns per fewest advance.
bool Worse(const TWorstCourse& a, const TWorstCourse& b) {
  // Without a fewest above 0 the plain number of turns stands in for the ratio, which also avoids
  // dividing by zero.
  const auto ratio = [](const TWorstCourse& c) {
    if (!c.turns) return std::numeric_limits<double>::infinity();
    return c.fewest && *c.fewest > 0 ? *c.turns / static_cast<double>(*c.fewest)
                                     : static_cast<double>(*c.turns);
  };
  const double ra = ratio(a);
  const double rb = ratio(b);
  // Two courses not finished are both infinite and compare equal here, so they go on to the
  // tie-break. Maze and start then settle the order, which keeps the choice of courses the same
  // from run to run.
  if (ra != rb) return ra > rb;
  return a.maze != b.maze ? a.maze < b.maze : a.start < b.start;
}

std::string Rating(double value) {
  return Fixed(value, 0);
}

}  // namespace

TLeagueTable MakeLeagueTable(const TLeagueResults& results, std::uint64_t seed,
                             std::size_t resamples) {
  TLeagueTable table;
  table.seed = seed;
  table.resamples = resamples;
  std::vector<std::uint64_t> mazes(results.Mazes());
  std::iota(mazes.begin(), mazes.end(), std::uint64_t{0});
  table.all = Standing(results, mazes, seed, resamples, &table.pairs);
  table.all.title = "all mazes";
  const TLeagueHeader& header = results.Header();
  // With a single density a second table would add no split. The mazes from files come first in
  // the numbering, so the loop below starts after them and they appear in the whole league's table
  // only.
  if (header.generate > 0 && header.densities.size() > 1) {
    for (const std::int8_t density : header.densities) {
      std::vector<std::uint64_t> chosen;
      for (std::uint64_t maze = header.files.size(); maze < header.Mazes(); ++maze) {
        if (header.MazeDensity(maze) == density) chosen.push_back(maze);
      }
      // No matrix is asked for here: the table's pairs describe the whole league.
      TLeagueStanding standing = Standing(results, chosen, seed, resamples, nullptr);
      standing.density = density;
      standing.title = DensityTitle(density);
      table.byDensity.push_back(std::move(standing));
    }
  }
  table.worst.resize(results.Brains());
  for (std::size_t b = 0; b < results.Brains(); ++b) {
    std::vector<TWorstCourse>& worst = table.worst[b];
    for (std::uint64_t maze = 0; maze < results.Mazes(); ++maze) {
      for (int start = 0; start < SlotCount; ++start) {
        if (!results.Has(b, maze, start)) continue;
        worst.push_back({maze, start, results.Turn(b, maze, start), results.Fewest(maze, start)});
        // With Worse as the ordering, the front of the heap is the mildest course held. Once a
        // fourth is pushed, pop_heap moves that one to the back to be dropped, so the three worst
        // remain without storing every course.
        std::push_heap(worst.begin(), worst.end(), Worse);
        if (worst.size() > WorstShown) {
          std::pop_heap(worst.begin(), worst.end(), Worse);
          worst.pop_back();
        }
      }
    }
    // A heap is only partly ordered, so the survivors still need sorting to come out worst first.
    std::sort(worst.begin(), worst.end(), Worse);
  }
  return table;
}

namespace {

std::string Optional(const std::optional<double>& value, int decimals) {
  return value ? Fixed(*value, decimals) : "-";
}

std::string StandingText(const TLeagueResults& results, const TLeagueStanding& standing) {
  TTextTable text(LeagueColumns());
  bool marked = false;
  for (const TLeagueRow& row : standing.rows) {
    // Remembers whether any row carries the mark, so the note explaining it is printed only under
    // a table that uses it.
    marked |= row.overlapsAbove;
    text.Row(LeagueRowTexts(results, row));
  }
  std::string out = text.Text();
  if (marked) out += std::string(OverlapNote) + "\n";
  return out;
}

std::string Share(double value) {
  return Fixed(value, 2);
}

}  // namespace

std::vector<std::pair<std::string, bool>> LeagueColumns() {
  // The order here must match the cells of LeagueRowTexts one for one; a column added in one place
  // has to be added in the other.
  return {{"rank", true},         {"brain", false}, {"name", false},   {"rating", true},
          {"95% interval", true}, {"wins", true},   {"arrived", true}, {"mean", true},
          {"x fewest", true},     {"faults", true}};
}

std::vector<std::string> LeagueRowTexts(const TLeagueResults& results, const TLeagueRow& row) {
  const TLeagueBrain& brain = results.Header().brains[row.brain];
  // The space in place of the tilde keeps the rank cell equally wide whether or not it is marked.
  return {std::to_string(row.rank) + (row.overlapsAbove ? "~" : " "),
          brain.file,
          brain.name,
          Rating(row.rating),
          Rating(row.low) + " .. " + Rating(row.high),
          Fixed(row.wins, 3),
          row.courses
              ? Fixed(static_cast<double>(row.arrived) / static_cast<double>(row.courses), 3)
              : "-",
          Optional(row.meanTurns, 1),
          Optional(row.medianToFewest, 2),
          std::to_string(row.faults)};
}

std::string LeagueTableText(const TLeagueResults& results, const TLeagueTable& table,
                            const TLeagueFacts& facts) {
  const TLeagueHeader& header = results.Header();
  const std::size_t n = results.Brains();
  std::string text;
  // For merged files the count of files replaces the line on trials, time and jobs.
  if (facts.merged > 0) {
    text +=
        "merged " + std::to_string(facts.merged) + (facts.merged == 1 ? " file" : " files") + "\n";
  } else {
    text += std::to_string(facts.trials) + " time trials in " + Fixed(facts.seconds, 2) + " s on " +
            std::to_string(facts.jobs) + (facts.jobs == 1 ? " job" : " jobs") + ", at most " +
            std::to_string(header.maxTurns) + " turns each\n";
  }
  text += "league of " + std::to_string(n) + " brains from " + TerminalText(header.folder) + ": " +
          std::to_string(header.Mazes()) + (header.Mazes() == 1 ? " maze" : " mazes") +
          " x 6 start blocks";
  if (!header.files.empty()) text += ", " + FilesTitle(header.files.size(), false);
  if (header.generate > 0) {
    // The seed is read without a test, so a header with generated mazes must carry one. The range
    // is inclusive: 10 mazes from seed 5 run from 5 to 14.
    text += ", " + std::to_string(header.generate) + " generated (seeds " +
            std::to_string(*header.seed) + " to " +
            std::to_string(*header.seed + header.generate - 1) + ") at ";
    for (std::size_t i = 0; i < header.densities.size(); ++i)
      text += (i ? ", " : "") + DensityTitle(header.densities[i]);
  }
  text += "\n";
  if (!facts.sandbox.empty()) text += facts.sandbox + "\n";
  if (!header.skipped.empty()) {
    text += std::to_string(header.skipped.size()) +
            (header.skipped.size() == 1 ? " brain" : " brains") + " left out, not bound:\n";
    for (const auto& [file, why] : header.skipped) text += "  " + TerminalText(why) + "\n";
  }
  text += "\n" + StandingText(results, table.all);
  text += RatingNote(table) + "\n";
  for (const TLeagueStanding& standing : table.byDensity) {
    text += "\n" + standing.title + ", " + std::to_string(standing.mazes) +
            (standing.mazes == 1 ? " maze" : " mazes") + "\n" + StandingText(results, standing);
  }
  // A single brain has no pairs, so neither this branch nor the one below prints anything for it.
  if (n <= MostPairsInText && n > 1) {
    std::vector<std::pair<std::string, bool>> columns{{"row against column", false}};
    for (const TLeagueRow& row : table.all.rows)
      columns.emplace_back(header.brains[row.brain].file, true);
    TTextTable pairs(columns);
    for (const TLeagueRow& row : table.all.rows) {
      std::vector<std::string> cells{header.brains[row.brain].file};
      for (const TLeagueRow& column : table.all.rows) {
        // Both axes follow the ranking, but the matrix is stored in brain order, so the index is
        // built from the brain numbers and not from the loop positions.
        const TPairCell& cell = table.pairs[row.brain * n + column.brain];
        cells.push_back(cell.courses == 0 ? "-"
                                          : Share(cell.share) + " (" + Share(cell.low) + ".." +
                                                Share(cell.high) + ")");
      }
      pairs.Row(cells);
    }
    text += "\npairwise: the row's share of the courses against the column (95% interval)\n" +
            pairs.Text();
  } else if (n > MostPairsInText) {
    // Unordered pairs: 13 brains make 13 * 12 / 2 = 78.
    text += "\npairwise: " + std::to_string(n * (n - 1) / 2) +
            " pairs, in the JSON table and in --pairs FILE.csv\n";
  }
  text += "\nworst courses\n";
  for (const TLeagueRow& row : table.all.rows) {
    std::string line = "  " + TerminalText(header.brains[row.brain].file) + ":";
    // Indexed by brain, though the lines come out in rank order. A brain that raced nothing has an
    // empty list and shows just its name.
    const std::vector<TWorstCourse>& worst = table.worst[row.brain];
    for (std::size_t i = 0; i < worst.size(); ++i) {
      const TWorstCourse& c = worst[i];
      line += std::string(i ? "; " : " ") + TerminalText(WorstCourseText(header, c));
    }
    text += line + "\n";
  }
  return text;
}

std::string DensityTitle(std::int8_t density) {
  // to_string takes the int8_t as an int, so the density is written as a number and not as a
  // character.
  return "density " + std::to_string(density) + " \"" + std::string(DensityLevel(density).label) +
         "\"";
}

std::string RatingNote(const TLeagueTable& table) {
  return "rating: Bradley-Terry over every pair on each course (fewer turns wins, a tie half), "
         "1500 + 400 log10 odds; interval: " +
         std::to_string(table.resamples) +
         " resamples of the mazes; x fewest: the median of turns over fewest advances";
}

std::string WorstCourseText(const TLeagueHeader& header, const TWorstCourse& course) {
  return header.MazeLabel(course.maze) + " from x " + std::to_string(DefaultStartX + course.start) +
         ": " +
         (course.turns ? std::to_string(*course.turns) + " turns" : std::string("not home")) +
         ", fewest " + (course.fewest ? std::to_string(*course.fewest) : std::string("-"));
}

namespace {

std::string JsonNumber(double value, int decimals) {
  // JSON has no way to write infinity or NaN, so both become null, the same as a missing value in
  // JsonOptional.
  if (!std::isfinite(value)) return "null";
  return Fixed(value, decimals);
}

std::string JsonOptional(const std::optional<double>& value, int decimals) {
  return value ? JsonNumber(*value, decimals) : "null";
}

// Used for the whole league and for each density, so a reader finds the same keys in both.
std::string RowsJson(const TLeagueResults& results, const TLeagueStanding& standing) {
  std::string json = "[";
  for (std::size_t i = 0; i < standing.rows.size(); ++i) {
    const TLeagueRow& row = standing.rows[i];
    const TLeagueBrain& brain = results.Header().brains[row.brain];
    json += std::string(i ? "," : "") + "{\"rank\":" + std::to_string(row.rank) +
            ",\"brain\":" + JsonString(brain.file) + ",\"name\":" + JsonString(brain.name) +
            ",\"sha256\":" + JsonString(brain.sha256) + ",\"rating\":" + JsonNumber(row.rating, 2) +
            ",\"low\":" + JsonNumber(row.low, 2) + ",\"high\":" + JsonNumber(row.high, 2) +
            ",\"overlapsAbove\":" + (row.overlapsAbove ? "true" : "false") +
            ",\"wins\":" + JsonNumber(row.wins, 6) + ",\"courses\":" + std::to_string(row.courses) +
            ",\"arrived\":" + std::to_string(row.arrived) +
            ",\"meanTurns\":" + JsonOptional(row.meanTurns, 3) +
            ",\"medianToFewest\":" + JsonOptional(row.medianToFewest, 4) +
            ",\"faults\":" + std::to_string(row.faults) + "}";
  }
  return json + "]";
}

}  // namespace

std::string LeagueTableJson(const TLeagueResults& results, const TLeagueTable& table) {
  const std::size_t n = results.Brains();
  std::string json = "{\"table\":{\"resamples\":" + std::to_string(table.resamples) +
                     ",\"seed\":" + std::to_string(table.seed) +
                     ",\"rows\":" + RowsJson(results, table.all) + ",\"pairs\":[";
  // Skipped cells mean the loop counters cannot tell whether an entry has been written yet, so
  // this flag decides on the comma.
  bool first = true;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      // Goes through the matrix in brain order, unlike the CSV, which follows the ranking. Both
      // directions of a pair are written, and the diagonal drops out by its 0 courses.
      const TPairCell& cell = table.pairs[a * n + b];
      if (cell.courses == 0) continue;
      json += std::string(first ? "" : ",") +
              "{\"brain\":" + JsonString(results.Header().brains[a].file) +
              ",\"against\":" + JsonString(results.Header().brains[b].file) +
              ",\"courses\":" + std::to_string(cell.courses) +
              ",\"share\":" + JsonNumber(cell.share, 6) + ",\"low\":" + JsonNumber(cell.low, 6) +
              ",\"high\":" + JsonNumber(cell.high, 6) + "}";
      first = false;
    }
  }
  json += "],\"densities\":[";
  for (std::size_t i = 0; i < table.byDensity.size(); ++i) {
    const TLeagueStanding& standing = table.byDensity[i];
    // The density can be read without a test because MakeLeagueTable sets it on each standing it
    // puts in byDensity.
    json += std::string(i ? "," : "") + "{\"density\":" + std::to_string(*standing.density) +
            ",\"mazes\":" + std::to_string(standing.mazes) +
            ",\"rows\":" + RowsJson(results, standing) + "}";
  }
  return json + "]}}\n";
}

std::string LeaguePairsCsv(const TLeagueResults& results, const TLeagueTable& table) {
  const std::size_t n = results.Brains();
  std::string csv = "brain,against,courses,share,low,high\n";
  for (const TLeagueRow& row : table.all.rows) {
    for (const TLeagueRow& column : table.all.rows) {
      const TPairCell& cell = table.pairs[row.brain * n + column.brain];
      if (cell.courses == 0) continue;
      // File names go through CsvField, as a comma or a quote in one would otherwise shift the
      // columns. The fields must keep the order of the heading above.
      csv += CsvField(results.Header().brains[row.brain].file) + "," +
             CsvField(results.Header().brains[column.brain].file) + "," +
             std::to_string(cell.courses) + "," + Fixed(cell.share, 6) + "," + Fixed(cell.low, 6) +
             "," + Fixed(cell.high, 6) + "\n";
    }
  }
  return csv;
}

}  // namespace skitterun
