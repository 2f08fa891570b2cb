/*
 * Builds the plain text that a run ends with. TextSummary is the driver: it writes a line of run
 * facts, then for each set a heading, a table by brain and a head-to-head table, then the notes,
 * the faults and the seed. For both tables one function gives the columns and another the cells of
 * a row, and the two must agree in number and order because nothing matches them by name.
 * TTextTable collects the rows and lays them out only when its text is asked for, since a column's
 * width depends on every row.
 */
#include "summary_tables.h"

#include <algorithm>
#include <cstdio>

#include "maze/maze_generator.h"
#include "plugin/brain_library.h"

namespace skitterun {

// The result is rounded, so 2.46 with one decimal gives "2.5". snprintf keeps within the buffer,
// so a text longer than 63 characters is cut.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

namespace {

// An empty optional shows as a dash, which keeps "no figure" apart from a real 0. `decimals` has
// no effect when T is an integer type.
template <typename T>
std::string OrDash(const std::optional<T>& value, int decimals) {
  if (!value) return "-";
  if constexpr (std::is_integral_v<T>) {
    return std::to_string(*value);
  } else {
    return Fixed(*value, decimals);
  }
}

// Characters, not bytes: names are UTF-8.
std::size_t Width(std::string_view text) {
  // In UTF-8 every byte of a character after its first has the form 10xxxxxx, so counting the
  // other bytes counts characters: "é" is two bytes and counts once.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// `width` must be at least 3, since `width - 3` is unsigned and would wrap. The result has exactly
// `width` characters when the text is cut: for 28, the first 25 and three dots.
std::string Shortened(const std::string& text, std::size_t width) {
  if (Width(text) <= width) return text;
  std::size_t bytes = 0;
  for (std::size_t kept = 0; bytes < text.size(); ++bytes) {
    // `kept` moves only at the first byte of a character, so the loop stops where character number
    // `width - 3`, counted from 0, begins. The cut therefore never splits a character.
    if ((text[bytes] & 0xC0) != 0x80 && kept++ == width - 3) break;
  }
  return text.substr(0, bytes) + "...";
}

std::string SetTable(const TMazeSetStats& set, bool rotated) {
  TTextTable table(SummaryColumns(rotated));
  for (int brain = 1; brain <= SlotCount; ++brain) {
    std::vector<std::string> cells = SummaryRow(set, brain, rotated);
    // The name is the second cell, or the third when the slot column stands in front. This index
    // has to follow the layout of SummaryRow.
    const std::size_t name = rotated ? 1 : 2;
    // Cut before Row escapes the cell, so an escape such as "\x1b" is never cut in half.
    cells[name] = Shortened(cells[name], 28);
    table.Row(std::move(cells));
  }
  return table.Text();
}

}  // namespace

// The flag is true for columns aligned to the right. A column added or moved here needs the same
// change in SummaryRow, and SetTable's index of the name may move too.
std::vector<std::pair<std::string, bool>> SummaryColumns(bool rotated) {
  std::vector<std::pair<std::string, bool>> columns{
      {"brain", false}, {"name", false},   {"arrived", true}, {"mean", true},
      {"median", true}, {"worst", true},   {"fewest", true},  {"x fewest", true},
      {"wins", true},   {"invalid", true}, {"faults", true},  {"us/decision", true}};
  // Without rotation each brain races from its own slot.
  if (!rotated) columns.insert(columns.begin(), {"slot", true});
  return columns;
}

std::vector<std::string> SummaryRow(const TMazeSetStats& set, int brain, bool rotated) {
  // Brains count from 1 and the array from 0, so brain 6 reads element 5.
  const TSlotStats& s = set.bySlot[static_cast<std::size_t>(brain - 1)];
  std::vector<std::string> cells{BrainFileName(brain),
                                 s.Name(),
                                 std::to_string(s.Arrivals()) + "/" + std::to_string(s.Races()),
                                 OrDash(s.MeanTurns(), 1),
                                 OrDash(s.MedianTurns(), 1),
                                 OrDash(s.WorstTurns(), 0),
                                 OrDash(s.MeanFewestAdvances(), 1),
                                 OrDash(s.TurnsPerFewestAdvance(), 2),
                                 std::to_string(s.Wins()),
                                 std::to_string(s.Invalid()),
                                 std::to_string(s.Faults()),
                                 OrDash(s.MicrosecondsPerDecision(), 3)};
  if (!rotated) cells.insert(cells.begin(), std::to_string(brain));
  return cells;
}

std::vector<std::pair<std::string, bool>> HeadToHeadColumns() {
  return {{"A", false},      {"B", false},        {"races", true}, {"A first", true},
          {"B first", true}, {"both home", true}, {"A - B", true}, {"95% CI", false}};
}

// The interval has its own test for a missing value, apart from the mean difference, so either
// cell can be a dash by itself.
std::vector<std::string> HeadToHeadRow(const TMazeSetStats& set, int a, int b) {
  const TPairStats& p = set.pairs[PairIndex(a, b)];
  const auto interval = p.Interval95();
  return {BrainFileName(a),
          BrainFileName(b),
          std::to_string(p.Races()),
          std::to_string(p.AFirst()),
          std::to_string(p.BFirst()),
          std::to_string(p.BothHome()),
          OrDash(p.MeanDifference(), 1),
          interval ? Fixed(interval->first, 1) + " .. " + Fixed(interval->second, 1) : "-"};
}

std::string HeadToHeadTable(const TMazeSetStats& set) {
  TTextTable table(HeadToHeadColumns());
  for (int a = 1; a <= SlotCount; ++a) {
    // Starting at a + 1 gives each pair once and no brain against itself: six brains make 5 + 4 +
    // 3 + 2 + 1 = 15 rows.
    for (int b = a + 1; b <= SlotCount; ++b) table.Row(HeadToHeadRow(set, a, b));
  }
  return table.Text();
}

// The first pass finds the widths, the second writes the lines. The headings are row 0, so they
// count towards the widths as well. Cells beyond the last column are left out, and a short row
// just ends early.
std::string TTextTable::Text() const {
  std::vector<std::size_t> widths(columns_.size(), 0);
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], Width(row[c]));
    }
  }
  std::string text;
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      // The subtraction cannot wrap, because the width is the maximum over these same cells.
      const std::string pad(widths[c] - Width(row[c]), ' ');
      if (c > 0) line += "  ";
      // Padding goes before a number and after a text. What it leaves at the end of a line is
      // stripped below.
      line += columns_[c].second ? pad + row[c] : row[c] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

std::string FilesTitle(std::size_t files, bool rotated) {
  return std::to_string(files) + (files == 1 ? " maze file" : " maze files") +
         (rotated ? ", each raced from all six slots in turn" : "");
}

std::string GeneratedTitle(std::uint64_t count, std::int8_t density, std::uint64_t firstSeed,
                           bool rotated) {
  // The seeds are consecutive and the last is included: 5 mazes from seed 100 read "seeds 100 to
  // 104". The density prints as a number, not a character, because to_string promotes the int8_t
  // to int.
  return std::to_string(count) + " generated " + (count == 1 ? "maze" : "mazes") + " at \"" +
         std::string(DensityLevel(density).label) + "\" (density " + std::to_string(density) +
         "), seed" +
         (count == 1
              ? " " + std::to_string(firstSeed)
              : "s " + std::to_string(firstSeed) + " to " + std::to_string(firstSeed + count - 1)) +
         (rotated ? ", each raced from all six slots in turn" : "");
}

std::string SetHeading(const TMazeSetStats& set) {
  std::string text = set.title;
  if (set.crashed > 0) {
    text +=
        ", " + std::to_string(set.crashed) + (set.crashed == 1 ? " race" : " races") + " crashed";
    // Nested in the crash clause because the number is a part of `crashed`: "3 races crashed (1
    // outside any brain call)".
    if (set.crashedOutsideBrains > 0) {
      text += " (" + std::to_string(set.crashedOutsideBrains) + " outside any brain call)";
    }
  }
  if (set.timeUp > 0) {
    text += ", " + std::to_string(set.timeUp) + (set.timeUp == 1 ? " race" : " races") +
            " stopped by the time limit";
  }
  return text;
}

// The wording explains the headings of both tables, so it has to change with them. The leading
// line break leaves a blank line after the last table.
std::string SummaryNotes(bool rotated) {
  std::string text =
      "\nmean, median, worst: turns to arrive, over the races the brain finished. fewest: the\n"
      "fewest advances from the start block to the exit (no brain can do better), mean over the\n"
      "mazes; x fewest: turns taken per fewest advance. wins: first arrivals. faults: races the\n"
      "brain was retired from. us/decision: mean time a brain takes to answer, timed on a random\n"
      "sample of its decisions. Head to head, over the races both ran: A first, B first: races\n"
      "one arrived before the other; A - B: the mean difference of their turns";
  // A maze's six rotated races share the maze: they are not six independent differences.
  text +=
      rotated
          ? ", the unit being\n"
            "the maze: its races both finished count once, as their mean difference (the six "
            "races\n"
            "of a maze are not independent), with its 95% confidence interval over the mazes\n"
            "(paired).\n"
          : " over the races\n"
            "both finished, the unit being the race, with its 95% confidence interval (paired).\n";
  return text;
}

std::string TextSummary(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
                        const TCrashLog& crashes) {
  // With 40 of 100 planned races done the text reads "40 of 100 races". The plural follows the
  // planned number then, so one race done still gives "1 of 100 races".
  const bool cut = facts.planned > facts.races;
  std::string text = std::to_string(facts.races) +
                     (cut ? " of " + std::to_string(facts.planned) : std::string()) +
                     ((cut ? facts.planned : facts.races) == 1 ? " race" : " races");
  // For merged results the seconds are given as racing time in all, and no rate is worked out from
  // them.
  if (facts.merged > 0) {
    text += " merged from " + std::to_string(facts.merged) +
            (facts.merged == 1 ? " file" : " files") + " (" + Fixed(facts.seconds, 2) +
            " s of racing on " + std::to_string(facts.jobs) + " jobs in all)";
  } else {
    text += " in " + Fixed(facts.seconds, 2) + " s";
    // Without this test a run of zero seconds would divide by zero. 300 races in 2.5 s show as
    // 120.0 races/s.
    if (facts.seconds > 0)
      text += " (" + Fixed(static_cast<double>(facts.races) / facts.seconds, 1) + " races/s)";
    text += " on " + std::to_string(facts.jobs) + (facts.jobs == 1 ? " job" : " jobs");
  }
  text += ", at most " + std::to_string(facts.maxTurns) + " turns each\n";
  // Escaped with line ends included, so the source stays on one line whatever characters it holds.
  text += "brains from " + TerminalText(facts.brains) + "\n";
  // The pointers are followed without a test, so none may be null.
  for (const TMazeSetStats* set : sets) {
    text += "\n" + SetHeading(*set) + "\n" + SetTable(*set, facts.rotated) + "\nhead to head\n" +
            HeadToHeadTable(*set);
  }
  text += SummaryNotes(facts.rotated);
  if (crashes.Count() > 0) {
    text += "\n" + std::to_string(crashes.Count()) +
            (crashes.Count() == 1 ? " fault:\n" : " faults:\n");
    for (const std::string& line : crashes.Lines()) text += "  " + TerminalText(line) + "\n";
    // The log can count more faults than it has lines for: 25 faults with 20 lines end in "... and
    // 5 more".
    if (crashes.Count() > crashes.Lines().size()) {
      text += "  ... and " + std::to_string(crashes.Count() - crashes.Lines().size()) + " more\n";
    }
  }
  // Tests whether a seed is present, not its value, so seed 0 is printed too.
  if (facts.firstSeed) {
    text += "\nrepeat with --seed " + std::to_string(*facts.firstSeed) + "\n";
  }
  return text;
}

}  // namespace skitterun
