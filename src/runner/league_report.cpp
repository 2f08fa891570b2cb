/*
 * Turns a league's results and its computed table into one HTML page. LeagueReportPage joins the
 * sections in page order, and each helper here returns a fragment of HTML or, for the facts, pairs
 * of label and value. The helpers take rank order from the rows of the standings but look up
 * brains, pairs and worst courses by the brain's number in the results, so the two numberings must
 * not be mixed. The list of faults is gathered straight from the results, in the order of brain,
 * maze and start block. Nothing here changes the results or keeps state between calls.
 */
#include "league_report.h"

#include <algorithm>
#include <map>

#include "maze/consts.h"
#include "report_html.h"
#include "summary_tables.h"

namespace skitterun {

namespace {

// Up to this many brains the matrix shows its figures; beyond, its colours, the figures on hover.
constexpr std::size_t MostFiguresInMatrix = 12;

// Writes the count with the word that fits it: 1 gives "1 maze", while 0 and 2 take the plural.
std::string Plural(std::uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A brain whose name is empty is shown by its file alone, without empty brackets.
std::string BrainLabel(const TLeagueBrain& brain) {
  return brain.file + (brain.name.empty() ? "" : " (" + brain.name + ")");
}

// Builds a standing as a sortable table, for the whole league or for one density. The texts come
// from LeagueRowTexts and the sort keys are listed here, so both must keep the column order of
// LeagueColumns. `id` names the table in the page and has to differ between the standings shown.
std::string StandingTable(const TLeagueResults& results, const TLeagueStanding& standing,
                          const std::string& id, const std::string& caption) {
  TReportTable table{id, caption, LeagueColumns(), {}};
  for (const TLeagueRow& row : standing.rows) {
    const std::vector<std::string> texts = LeagueRowTexts(results, row);
    // The share of courses arrived, 45 of 60 giving 0.75, sorts the column by number. A brain
    // without courses gets no key instead of a division by zero.
    const std::optional<double> arrived =
        row.courses
            ? std::optional(static_cast<double>(row.arrived) / static_cast<double>(row.courses))
            : std::nullopt;
    // Each column's sort key; the name columns sort by text.
    const std::vector<std::optional<double>> keys{static_cast<double>(row.rank),
                                                  std::nullopt,
                                                  std::nullopt,
                                                  row.rating,
                                                  row.low,
                                                  row.wins,
                                                  arrived,
                                                  row.meanTurns,
                                                  row.medianToFewest,
                                                  static_cast<double>(row.faults)};
    std::vector<TReportCell> cells;
    // A text beyond the list of keys gets no sort key, so a longer row does not read past the end
    // of `keys`.
    for (std::size_t c = 0; c < texts.size(); ++c)
      cells.push_back({texts[c], c < keys.size() ? keys[c] : std::nullopt, {}, {}});
    // The text's column of marks has a space where there is none.
    if (cells[0].text.ends_with(' ')) cells[0].text.pop_back();
    // The tooltip leaves out the first two characters of the note; the paragraph under the table
    // shows it whole.
    if (row.overlapsAbove) cells[0].title = std::string(OverlapNote.substr(2));
    // Cell 3 is the rating, as in `keys` above, and low and high are the ends of its interval. A
    // column put in before it moves this index.
    cells[3].interval = TInterval{row.low, row.high};
    table.rows.push_back(std::move(cells));
  }
  std::string html = table.Html();
  // The note explaining the overlap mark is written once under the table, and just when some row
  // carries the mark.
  const bool marked = std::any_of(standing.rows.begin(), standing.rows.end(),
                                  [](const TLeagueRow& row) { return row.overlapsAbove; });
  if (marked) html += "<p class=\"note\">" + HtmlText(OverlapNote) + "</p>\n";
  return html;
}

// Builds the square of brain against brain. Rows and columns both walk the overall standing, so
// the best brain is at the top and at the left, and labels and cells must be pushed in that same
// order.
std::string PairsMatrix(const TLeagueResults& results, const TLeagueTable& table) {
  const std::size_t n = results.Brains();
  const auto& brains = results.Header().brains;
  TReportMatrix matrix;
  matrix.id = "league-pairs";
  matrix.caption = "pairwise: the row's share of the courses against the column";
  // With 13 brains or more the labels shrink to ranks, and the label's title then tells which
  // brain has that rank.
  matrix.corner = n > MostFiguresInMatrix ? "rank" : "row \\ column";
  matrix.compact = n > MostFiguresInMatrix;
  for (const TLeagueRow& row : table.all.rows) {
    const TLeagueBrain& brain = brains[row.brain];
    matrix.labels.push_back(matrix.compact ? std::to_string(row.rank) : brain.file);
    matrix.labelTitles.push_back(std::to_string(row.rank) + ". " + BrainLabel(brain));
  }
  for (const TLeagueRow& row : table.all.rows) {
    std::vector<TReportMatrix::TCell> cells;
    for (const TLeagueRow& column : table.all.rows) {
      // The pairs are stored by brain number, not by rank: with 3 brains, brain 2 against brain 0
      // is pair 2 * 3 + 0 = 6.
      const TPairCell& pair = table.pairs[row.brain * n + column.brain];
      TReportMatrix::TCell cell;
      // Two brains without a course in common get a dash and no value, since a share of nothing
      // would otherwise look like a result. A share of 0.70 gets the value -0.20.
      if (pair.courses == 0) {
        cell.text = "-";
      } else {
        // Green where the row brain wins more than half, as fewer turns are green elsewhere.
        cell.value = 0.5 - pair.share;
        cell.text = Fixed(pair.share, 2);
        // Set before the title, which reads the interval back from the cell.
        cell.interval = TInterval{pair.low, pair.high};
        cell.title = BrainLabel(brains[row.brain]) + " against " +
                     BrainLabel(brains[column.brain]) + ": " + Fixed(pair.share, 2) + " of " +
                     Plural(pair.courses, "course", "courses") + "; " +
                     IntervalText(*cell.interval, 2);
      }
      cells.push_back(std::move(cell));
    }
    matrix.cells.push_back(std::move(cells));
  }
  matrix.legend =
      "Each cell: the row brain's share of the courses both raced won against the column brain (a "
      "tie half), by rank; green where the row brain won more than half, red where it won less. "
      "Hover for the courses and the 95% interval" +
      std::string(matrix.compact ? ", and over a rank for its brain." : ".");
  return matrix.Html();
}

// Counts for each brain, in rank order, how many courses it finished at each turn and how many it
// did not finish.
std::string Spreads(const TLeagueResults& results, const TLeagueTable& table) {
  std::vector<TTurnsSpread> spreads;
  for (const TLeagueRow& row : table.all.rows) {
    const TLeagueBrain& brain = results.Header().brains[row.brain];
    TTurnsSpread spread{brain.file, brain.name, BrainLabel(brain), {}, 0};
    for (std::uint64_t maze = 0; maze < results.Mazes(); ++maze) {
      for (int start = 0; start < SlotCount; ++start) {
        // Must come before Turn, which gives none for a course not raced as well. Without it the
        // courses missing from a shard would count as not arrived.
        if (!results.Has(row.brain, maze, start)) continue;
        if (const auto turn = results.Turn(row.brain, maze, start)) {
          ++spread.turns[*turn];
        } else {
          // Reached by courses not home and by those that faulted.
          ++spread.notArrived;
        }
      }
    }
    spreads.push_back(std::move(spread));
  }
  return TurnsSpreadHtml("league", spreads, "course");
}

// Lists the worst courses kept in the table for each brain, the brains by rank and each brain's
// courses in the order the table holds them.
std::string WorstTable(const TLeagueResults& results, const TLeagueTable& table) {
  const TLeagueHeader& header = results.Header();
  TReportTable worst{
      "league-worst",
      "worst courses",
      {{"brain", false}, {"maze", false}, {"start x", true}, {"turns", true}, {"fewest", true}},
      {}};
  for (const TLeagueRow& row : table.all.rows) {
    for (const TWorstCourse& course : table.worst[row.brain]) {
      // Makes a cell that sorts by its number; a missing number shows a dash and has no sort key.
      const auto number = [](const std::optional<std::int32_t>& value) {
        return TReportCell{value ? std::to_string(*value) : "-",
                           value ? std::optional<double>(*value) : std::nullopt,
                           {},
                           {}};
      };
      TReportCell turns = number(course.turns);
      // Replaces the dash in the text and leaves the sort key empty, so such a course is not
      // sorted as if it had a turn.
      if (!course.turns) turns.text = "not home";
      worst.rows.push_back({TReportCell{header.brains[row.brain].file, {}, {}, {}},
                            TReportCell{header.MazeLabel(course.maze), {}, {}, {}},
                            number(DefaultStartX + course.start), turns, number(course.fewest)});
    }
  }
  return worst.Html();
}

// Walks all courses and lists the fault texts up to MostFaultsShown, each with its maze and the x
// of its start block.
std::string FaultsSection(const TLeagueResults& results) {
  const TLeagueHeader& header = results.Header();
  std::vector<std::string> lines;
  std::uint64_t count = 0;
  for (std::size_t b = 0; b < results.Brains(); ++b) {
    for (std::uint64_t maze = 0; maze < results.Mazes(); ++maze) {
      for (int start = 0; start < SlotCount; ++start) {
        if (!results.Faulted(b, maze, start)) continue;
        ++count;
        // The loop goes on after the list is full because the heading and the closing note need
        // the full count: 250 faults give 200 lines and "50 more".
        if (lines.size() >= MostFaultsShown) continue;
        lines.push_back(header.MazeLabel(maze) + " from x " +
                        std::to_string(DefaultStartX + start) + ": " +
                        results.Get(b, maze, start).fault);
      }
    }
  }
  // The section stays in the page without faults, so a reader sees that there were none.
  if (count == 0) return ReportSection("faults", "Faults", {"<p>None.</p>\n"});
  std::string html = "<ul class=\"faults\">\n";
  for (const std::string& line : lines) html += "<li>" + HtmlText(line) + "</li>\n";
  html += "</ul>\n";
  if (count > lines.size())
    html += "<p class=\"note\">... and " + std::to_string(count - lines.size()) + " more</p>\n";
  return ReportSection("faults", Plural(count, "fault", "faults"), {html});
}

// Collects the facts at the head of the page as label and value, in the order shown. Facts about
// maze files and generated mazes appear just when the league has such mazes.
std::vector<std::pair<std::string, std::string>> LeagueFacts(const TLeagueResults& results,
                                                             const TLeagueTable& table) {
  const TLeagueHeader& header = results.Header();
  std::vector<std::pair<std::string, std::string>> facts{
      {"brains", std::to_string(results.Brains()) + " from " + header.folder},
      {"courses", Plural(header.Mazes(), "maze", "mazes") + " x 6 start blocks, each brain alone"}};
  if (!header.files.empty()) {
    std::string files;
    for (const auto& file : header.files) files += (files.empty() ? "" : ", ") + file.label;
    facts.emplace_back("maze files", files);
  }
  if (header.generate > 0) {
    std::string densities;
    for (const std::int8_t density : header.densities)
      densities += (densities.empty() ? "" : ", ") + DensityTitle(density);
    facts.emplace_back("generated", std::to_string(header.generate) + " at " + densities);
    // The seed is read without a check, so a league with generated mazes must have one, as
    // FromJson demands. Mazes take consecutive seeds: 50 mazes from seed 100 use 100 to 149.
    facts.emplace_back("seed", std::to_string(*header.seed) + " (mazes' seeds " +
                                   std::to_string(*header.seed) + " to " +
                                   std::to_string(*header.seed + header.generate - 1) + ")");
  }
  facts.emplace_back(
      "at most", Plural(static_cast<std::uint64_t>(header.maxTurns), "turn", "turns") + " each");
  facts.emplace_back("interval", std::to_string(table.resamples) +
                                     " resamples of the mazes, drawn from seed " +
                                     std::to_string(table.seed));
  // As the text summary says it, whether the brains were kept in the sandbox.
  if (std::string line = header.SandboxLine(); line.starts_with("sandboxed: "))
    facts.emplace_back("sandboxed", line.substr(line.find(' ') + 1));
  // Each library left out gets a fact of its own under the same label, with the reason as its
  // value.
  for (const auto& [file, why] : header.skipped) facts.emplace_back("left out", why);
  return facts;
}

}  // namespace

// Puts the page together. The sections from the facts to the faults stand between ResultsStart and
// ResultsEnd, while the closing text on races is placed after them.
std::string LeagueReportPage(const TReportHead& head, const TLeagueResults& results,
                             const TLeagueTable& table) {
  std::string body = ReportHeadHtml("Skitterun league report", head) + std::string(ResultsStart) +
                     "\n" + ReportFacts(LeagueFacts(results, table));
  body += ReportSection(
      "league", "League of " + std::to_string(results.Brains()) + " brains",
      {StandingTable(results, table.all, "league-all", table.all.title),
       "<p class=\"note\">" + HtmlText(RatingNote(table)) + "</p>\n", PairsMatrix(results, table)});
  // Without standings per density the whole section is dropped.
  if (!table.byDensity.empty()) {
    std::vector<std::string> tables;
    // Each of these standings must have its density set, since the table's id is made from it; the
    // overall standing is not among them.
    for (const TLeagueStanding& standing : table.byDensity) {
      tables.push_back(
          StandingTable(results, standing, "league-density-" + std::to_string(*standing.density),
                        standing.title + ", " + Plural(standing.mazes, "maze", "mazes")));
    }
    body += ReportSection("densities", "Per density", tables);
  }
  body += ReportSection("turns", "Turns per brain",
                        {"<p class=\"note\">Over every course a brain raced; a fault counts as "
                         "not arrived.</p>\n",
                         Spreads(results, table), WorstTable(results, table)});
  body += FaultsSection(results) + std::string(ResultsEnd) + "\n";
  body +=
      "<section id=\"races\">\n<h2>Races to watch</h2>\n<p class=\"note\">A league races each "
      "brain alone on each course and keeps its results, not its moves: this page has no "
      "replays. To watch a course, race its maze in a lineup.</p>\n</section>\n";
  return HtmlDocument("Skitterun league report", body);
}

}  // namespace skitterun
