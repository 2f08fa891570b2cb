/*
 * Assembles the race report and the single-race replay page, and chooses which races the report
 * shows. TReportPicks is fed one outcome at a time through Add, keeps the best candidates so far,
 * and hands them over through Races once the run is done. ReportPage then joins the run's facts,
 * the caller's sections, one section per maze set, the faults and the players. Data for plots and
 * players travels as JSON in script elements, each found through an id that its holder names in a
 * data attribute.
 */
#include "report_page.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include "plugin/brain_library.h"
#include "report_html.h"
#include "text_escaping.h"

namespace skitterun {

namespace {

// Larger than any 32-bit turn number, so a race that a brain did not finish ranks as worse than
// its slowest arrival.
constexpr std::int64_t NotHome = std::int64_t{1} << 40;

std::string Plural(std::uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A cell's sort key from its text: "5/6" by its share, "-" by none.
std::optional<double> KeyOf(const std::string& text) {
  // A cell without a figure gets no key rather than 0, which would sort it among real values.
  if (text.empty() || text == "-") return std::nullopt;
  const std::size_t slash = text.find('/');
  try {
    std::size_t used = 0;
    if (slash != std::string::npos) {
      // The share is the number before the slash over the one after it: "5/6" gives 0.833, so it
      // sorts above "3/4". A whole of 0 gives the key 0 and avoids the division.
      const double whole = std::stod(text.substr(slash + 1));
      return whole > 0 ? std::stod(text.substr(0, slash)) / whole : 0;
    }
    const double value = std::stod(text, &used);
    // stod stops at the first character it can't use, so "12 turns" would pass as 12. Only a cell
    // that is a number to its end gets a key.
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    // stod throws both for text that is no number and for one out of a double's range; either way
    // the cell is left without a key.
    return std::nullopt;
  }
}

// Wraps rows of plain strings into report cells, with sort keys for the numeric columns only. The
// texts must not be escaped yet, since the table's Html does that.
TReportTable PlainTable(std::string id, std::string caption,
                        std::vector<std::pair<std::string, bool>> columns,
                        const std::vector<std::vector<std::string>>& rows) {
  TReportTable table{std::move(id), std::move(caption), std::move(columns), {}};
  for (const auto& row : rows) {
    std::vector<TReportCell> cells;
    for (std::size_t c = 0; c < row.size(); ++c) {
      TReportCell cell{row[c], {}, {}, {}};
      // Read from table.columns, because the parameter `columns` has been moved from by now.
      if (c < table.columns.size() && table.columns[c].second) cell.sortKey = KeyOf(row[c]);
      cells.push_back(std::move(cell));
    }
    table.rows.push_back(std::move(cells));
  }
  return table;
}

// Brains are numbered from 1 while bySlot counts from 0, so brain 0 would wrap to a huge index.
std::string BrainLabel(const TMazeSetStats& set, int brain) {
  const std::string& name = set.bySlot[static_cast<std::size_t>(brain - 1)].Name();
  return BrainFileName(brain) + (name.empty() ? "" : " (" + name + ")");
}

std::string PairsMatrix(const TMazeSetStats& set) {
  TReportMatrix matrix;
  matrix.id = "pairs-" + set.key;
  matrix.caption = "head to head as a heat map: row's turns less column's";
  matrix.corner = "A \\ B";
  for (int brain = 1; brain <= SlotCount; ++brain) matrix.labels.push_back(BrainFileName(brain));
  for (int a = 1; a <= SlotCount; ++a) {
    std::vector<TReportMatrix::TCell> row;
    for (int b = 1; b <= SlotCount; ++b) {
      TReportMatrix::TCell cell;
      // On the diagonal the cell stays blank but is still pushed, which keeps each later cell
      // under its own label.
      if (a != b) {
        const TPairStats& p = set.pairs[PairIndex(std::min(a, b), std::max(a, b))];
        // A pair is stored once, under its lower number first, so the lower half of the matrix is
        // the upper half with its sign turned. If the pair of 2 and 5 has a mean of -3, row 2
        // shows -3 in green and row 5 shows 3 in red.
        const double sign = a < b ? 1 : -1;
        if (const auto mean = p.MeanDifference()) {
          cell.value = sign * *mean;
          cell.text = Fixed(*cell.value, 1);
          if (const auto ci = p.Interval95()) {
            // Negating an interval also swaps its ends: -3.1 .. 2.0 seen from the other brain is
            // -2.0 .. 3.1. Without the swap the low end would be above the high one.
            cell.interval = a < b ? *ci : TInterval{-ci->second, -ci->first};
          }
        } else {
          cell.text = "-";
        }
        // The stored pair's A is the lower-numbered brain, so the row brain's first places are
        // BFirst whenever its number is the higher.
        const std::uint64_t first = a < b ? p.AFirst() : p.BFirst();
        // This title is never empty, and a cell's own title takes the place of its interval on
        // hover. The interval therefore has to be written into the title as well.
        cell.title = BrainLabel(set, a) + " against " + BrainLabel(set, b) + ": first in " +
                     Plural(first, "race", "races") + " of " + std::to_string(p.Races()) +
                     (cell.interval ? "; " + IntervalText(*cell.interval, 1) : std::string());
      }
      row.push_back(std::move(cell));
    }
    matrix.cells.push_back(std::move(row));
  }
  matrix.legend =
      "Each cell: the mean difference of the row brain's turns less the column brain's, over the "
      "races both finished; green where the row brain took fewer turns, red where it took more. "
      "Hover for the 95% interval.";
  return matrix.Html();
}

// Arrival turns at a share of a brain's arrivals, from the fewest.
std::string Quantile(const std::map<std::int32_t, std::uint64_t>& turns, std::uint64_t count,
                     double share) {
  // `count` must be the sum of the map's counts, and the map's order supplies the sorting. With
  // nobody home there is no turn to report.
  if (count == 0) return "-";
  // A rank from 0, rounded down, so the result is a turn some race really had and not a value
  // between two. For turns 10, 10, 12 and 20, share 0.5 gives rank 1 and turn 10; share 0.75 gives
  // rank 2 and turn 12.
  const auto rank = static_cast<std::uint64_t>(share * static_cast<double>(count - 1));
  std::uint64_t seen = 0;
  for (const auto& [turn, races] : turns) {
    // Walks the counts as if each race were listed singly: the turn whose running total first
    // passes the rank is the one at that rank.
    seen += races;
    if (seen > rank) return std::to_string(turn);
  }
  return "-";
}

std::string Distributions(const TMazeSetStats& set) {
  std::vector<TTurnsSpread> brains;
  for (int brain = 1; brain <= SlotCount; ++brain) {
    const TSlotStats& s = set.bySlot[static_cast<std::size_t>(brain - 1)];
    brains.push_back({BrainFileName(brain), s.Name(), BrainLabel(set, brain), s.ArrivalTurns(),
                      s.Races() - s.Arrivals()});
  }
  return TurnsSpreadHtml(set.key, brains);
}

// The set's key ends the id of each table and plot in the section, so several sets can stand on
// one page without their ids clashing.
std::string SetSection(const TMazeSetStats& set, bool rotated) {
  std::vector<std::vector<std::string>> summary;
  for (int brain = 1; brain <= SlotCount; ++brain)
    summary.push_back(SummaryRow(set, brain, rotated));
  std::string html = "<section class=\"set\" id=\"set-" + HtmlText(set.key) + "\">\n<h2>" +
                     HtmlText(SetHeading(set)) + "</h2>\n" +
                     PlainTable("summary-" + set.key, rotated ? "by brain" : "by slot",
                                SummaryColumns(rotated), summary)
                         .Html();
  TReportTable pairs{"head-to-head-" + set.key, "head to head", HeadToHeadColumns(), {}};
  for (int a = 1; a <= SlotCount; ++a) {
    // Starting after `a` gives each pair one row and no brain a row against itself; six slots make
    // 15 rows.
    for (int b = a + 1; b <= SlotCount; ++b) {
      const std::vector<std::string> row = HeadToHeadRow(set, a, b);
      std::vector<TReportCell> cells;
      for (std::size_t c = 0; c < row.size(); ++c) {
        // The headings are indexed by the row's own length, so HeadToHeadRow must not return more
        // cells than HeadToHeadColumns has entries.
        TReportCell cell{row[c], pairs.columns[c].second ? KeyOf(row[c]) : std::nullopt, {}, {}};
        // The interval finds its column by the heading's text. If that heading changes in
        // HeadToHeadColumns, it must change here too, or the intervals disappear without an error.
        if (pairs.columns[c].first == "A - B")
          cell.interval = set.pairs[PairIndex(a, b)].Interval95();
        cells.push_back(std::move(cell));
      }
      pairs.rows.push_back(std::move(cells));
    }
  }
  return html + pairs.Html() + PairsMatrix(set) + Distributions(set) + "</section>\n";
}

std::string FaultsSection(const TCrashLog& crashes) {
  if (crashes.Count() == 0)
    return "<section id=\"faults\">\n<h2>Faults</h2>\n<p>None.</p>\n</section>\n";
  std::string html = "<section id=\"faults\">\n<h2>" +
                     HtmlText(Plural(crashes.Count(), "fault", "faults")) +
                     "</h2>\n<ul class=\"faults\">\n";
  for (const std::string& line : crashes.Lines()) html += "<li>" + HtmlText(line) + "</li>\n";
  html += "</ul>\n";
  // The log can count more faults than it keeps lines for. The test also protects the unsigned
  // subtraction: 30 faults with 20 lines leave "10 more".
  if (crashes.Count() > crashes.Lines().size()) {
    html += "<p class=\"note\">... and " +
            std::to_string(crashes.Count() - crashes.Lines().size()) + " more</p>\n";
  }
  return html + "</section>\n";
}

// The div names the JSON element by its id, so both must be built from the same race number, and a
// race may appear only once per page. The note is what a reader without scripts sees.
std::string PlayerHolder(const TReportRace& race) {
  const std::string id = "replay-" + std::to_string(race.race);
  return "<div class=\"player\" data-replay=\"" + id +
         "\"><p class=\"note\">The player needs "
         "scripts.</p></div>\n<script type=\"application/json\" id=\"" +
         id + "\">" + ScriptJson(race.replayJson) + "</script>\n";
}

std::string AssetsScript(const std::string& assets);

std::string RacesSection(const std::vector<TReportRace>& races, const std::string& rule,
                         const std::string& assets) {
  std::string html = "<section id=\"races\">\n<h2>Races to watch</h2>\n<p class=\"note\">" +
                     HtmlText(rule) + "</p>\n";
  if (races.empty()) return html + "<p>No race.</p>\n</section>\n";
  // Set once some race has a replay, so that the player's assets are left out of a page that would
  // not use them.
  bool players = false;
  html += "<ul>\n";
  for (const TReportRace& race : races) {
    html += "<li><a href=\"#race-" + std::to_string(race.race) + "\">race " +
            std::to_string(race.race) + "</a> (" + HtmlText(race.maze) + "): ";
    for (std::size_t i = 0; i < race.why.size(); ++i)
      html += (i ? "; " : "") + HtmlText(race.why[i]);
    html += race.replayJson.empty() ? " <span class=\"note\">(no replay in this page)</span>" : "";
    html += "</li>\n";
    players = players || !race.replayJson.empty();
  }
  html += "</ul>\n";
  for (const TReportRace& race : races) {
    // The list above names all the picked races, but only those with replay data get a heading and
    // a player.
    if (race.replayJson.empty()) continue;
    html += "<h3 id=\"race-" + std::to_string(race.race) + "\">Race " + std::to_string(race.race) +
            " (" + HtmlText(race.maze) + ")</h3>\n" + PlayerHolder(race);
  }
  // One copy of the assets, under a fixed id, serves all the players on the page.
  if (players) html += AssetsScript(assets);
  return html + "</section>\n";
}

// ScriptJson only guards the script element, so `assets` must already be valid JSON.
std::string AssetsScript(const std::string& assets) {
  return "<script type=\"application/json\" id=\"player-assets\">" + ScriptJson(assets) +
         "</script>\n";
}

}  // namespace

// Gives the same counts twice: as a table of quartiles that needs no script, and as JSON beside an
// empty div for the plot.
std::string TurnsSpreadHtml(const std::string& key, const std::vector<TTurnsSpread>& brains,
                            const std::string& unit) {
  std::vector<std::vector<std::string>> rows;
  std::string json = "{\"unit\":" + JsonString(unit) + ",\"brains\":[";
  for (std::size_t i = 0; i < brains.size(); ++i) {
    const TTurnsSpread& b = brains[i];
    std::uint64_t home = 0;
    // `turns` maps a turn to the number of races that ended on it, so the arrivals are the sum of
    // the counts and not the map's size.
    for (const auto& [turn, count] : b.turns) home += count;
    // The cells follow the order of the headings given to PlainTable below; a column added to one
    // has to be added to the other.
    rows.push_back({b.brain, b.name, std::to_string(home), std::to_string(b.notArrived),
                    Quantile(b.turns, home, 0), Quantile(b.turns, home, 0.25),
                    Quantile(b.turns, home, 0.5), Quantile(b.turns, home, 0.75),
                    Quantile(b.turns, home, 1)});
    json += std::string(i ? "," : "") + "{\"label\":" + JsonString(b.label) +
            ",\"notArrived\":" + std::to_string(b.notArrived) + ",\"turns\":[";
    bool first = true;
    // Written as pairs of turn and count, in ascending turns as the map holds them: two arrivals
    // at 10 and one at 12 become [10,2],[12,1].
    for (const auto& [turn, count] : b.turns) {
      json += std::string(first ? "" : ",") + "[" + std::to_string(turn) + "," +
              std::to_string(count) + "]";
      first = false;
    }
    json += "]}";
  }
  json += "]}";
  const std::string id = "turns-" + key;
  return PlainTable("spread-" + key, "turns to arrive, per brain",
                    {{"brain", false},
                     {"name", false},
                     {"arrived", true},
                     {"not arrived", true},
                     {"least", true},
                     {"lower quartile", true},
                     {"median", true},
                     {"upper quartile", true},
                     {"most", true}},
                    rows)
             .Html() +
         "<div class=\"plot\" data-plot=\"" + id +
         "\"></div>\n<script type=\"application/json\" id=\"" + id + "\">" + ScriptJson(json) +
         "</script>\n";
}

// Takes each outcome once, in race order if the earliest race is to win a tie. Named races replace
// the automatic choice altogether: with them, neither the closest nor the worst races are tracked.
void TReportPicks::Add(const TRaceOutcome& outcome, const std::string& maze) {
  if (named_) {
    // Only races with results use up a place, so a crashed one leaves room for a later named race.
    if (named_->Contains(outcome.race) && listed_.size() < Most && !outcome.crash)
      listed_.push_back({outcome.race, 0, maze, "named"});
    return;
  }
  if (outcome.crash) return;  // no results, so nothing to replay
  // A higher score wins, and strictly so: on a tie the race already held stays.
  const auto better = [](const std::optional<TPick>& held, std::int64_t score) {
    return !held || score > held->score;
  };
  std::vector<std::int32_t> home;
  for (const TSlotOutcome& slot : outcome.bySlot) {
    if (slot.arrived) home.push_back(slot.turn);
  }
  std::sort(home.begin(), home.end());
  // The gap is negated to fit that rule. Arrivals at 41, 38 and 50 sort to 38, 41, 50, a gap of 3
  // and a score of -3, which beats a held -5. A race with fewer than two home has no gap.
  if (home.size() >= 2 && better(closest_, -std::int64_t{home[1] - home[0]})) {
    closest_ = TPick{outcome.race, -std::int64_t{home[1] - home[0]}, maze,
                     "the closest race: " +
                         Plural(static_cast<std::uint64_t>(home[1] - home[0]), "turn", "turns") +
                         " between the first two home"};
  }
  bool fault = false;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const TSlotOutcome& raced = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
    fault = fault || raced.fault.has_value();
    // With a rotated lineup a slot holds different brains from race to race, so the worst race is
    // kept by brain and not by slot.
    const int brain = RacedBrain(slot, outcome.rotation);
    const std::int64_t score = raced.arrived ? raced.turn : NotHome;
    const auto held = worst_.find(brain);
    // Once a brain has a race it did not finish, no later score can exceed that one, so its first
    // such race stays.
    if (held != worst_.end() && score <= held->second.score) continue;
    const std::string who =
        BrainFileName(brain) + (raced.name.empty() ? "" : " (" + raced.name + ")");
    worst_[brain] = {
        outcome.race, score, maze,
        "the worst race of " + who + ": " +
            (raced.arrived
                 ? "home after " + Plural(static_cast<std::uint64_t>(raced.turn), "turn", "turns")
                 : std::string("not home"))};
  }
  if (fault) {
    // Counts races, not single faults, and goes on after the list is full so that Rule can tell
    // how many there were.
    ++faultsSeen_;
    if (listed_.size() < Most) {
      std::string why;
      // A race with several faults takes one place in the list, and its reason names them all.
      for (const TSlotOutcome& raced : outcome.bySlot) {
        if (raced.fault) why += (why.empty() ? "" : "; ") + DescribeFault(outcome, *raced.fault);
      }
      listed_.push_back({outcome.race, 0, maze, "a fault: " + why});
    }
  }
}

// Holds only for the outcomes added so far: a later Add can replace the closest race or a brain's
// worst one, and a race wanted before is then wanted no more.
bool TReportPicks::Wanted(std::uint64_t race) const {
  const auto is = [race](const TPick& pick) { return pick.race == race; };
  return std::any_of(listed_.begin(), listed_.end(), is) || (closest_ && is(*closest_)) ||
         std::any_of(worst_.begin(), worst_.end(),
                     [&](const auto& held) { return is(held.second); });
}

// One race can be picked for several reasons, so picks are merged by race number. The map also
// puts the result in race order, whatever order the picks were taken in.
std::vector<TReportRace> TReportPicks::Races() const {
  std::map<std::uint64_t, TReportRace> races;
  const auto take = [&](const TPick& pick) {
    // When the list is full only new races are turned away; one already in it still gains its
    // further reasons. The order of the calls below therefore sets who comes first: the closest
    // race, then the worst ones, then the listed.
    if (!races.contains(pick.race) && races.size() >= Most) return;
    TReportRace& race = races[pick.race];
    race.race = pick.race;
    race.maze = pick.maze;
    if (!named_) race.why.push_back(pick.why);
  };
  if (closest_) take(*closest_);
  for (const auto& [brain, pick] : worst_) take(pick);
  for (const TPick& pick : listed_) take(pick);
  std::vector<TReportRace> list;
  for (auto& [number, race] : races) list.push_back(std::move(race));
  return list;
}

// The wording depends on the final counts, so it is to be asked for after the last Add.
std::string TReportPicks::Rule() const {
  const std::string most = std::to_string(Most);
  if (named_)
    return "The races named with --report-races that have results, the first " + most + " at most.";
  return "The closest race (the fewest turns between the first two home), each brain's worst race "
         "(the most turns, or not home) and the races with a fault, " +
         most + " races at most in all" +
         (faultsSeen_ > listed_.size()
              ? ": " + Plural(faultsSeen_, "race", "races") + " had a fault, the first " +
                    std::to_string(listed_.size()) + " are here."
              : ".");
}

// Escapes both terms and texts, so callers pass plain text; anything escaped beforehand would show
// its references literally.
std::string ReportFacts(const std::vector<std::pair<std::string, std::string>>& facts) {
  std::string html = "<dl class=\"facts\">\n";
  for (const auto& [term, text] : facts) {
    html += "<dt>" + HtmlText(term) + "</dt><dd>" + HtmlText(text) + "</dd>\n";
  }
  return html + "</dl>\n";
}

std::string ReportHeadHtml(const std::string& heading, const TReportHead& head) {
  return "<header id=\"run\">\n<h1>" + HtmlText(heading) + "</h1>\n" +
         ReportFacts({{"command", head.command},
                      {"version", head.version},
                      {"date", head.date},
                      {"raced", head.ran}}) +
         "</header>\n";
}

// The tables go in as finished HTML, unlike the id and heading, which are escaped here.
std::string ReportSection(const std::string& id, const std::string& heading,
                          const std::vector<std::string>& tables) {
  std::string html = "<section id=\"" + HtmlText(id) + "\">\n<h2>" + HtmlText(heading) + "</h2>\n";
  for (const std::string& table : tables) html += table;
  return html + "</section>\n";
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // gmtime_r fills this local variable, where plain gmtime would use a buffer shared by the whole
  // process.
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string ReportPage(const TReportHead& head, const TRunFacts& facts,
                       const std::vector<const TMazeSetStats*>& sets, const TCrashLog& crashes,
                       const std::vector<TReportRace>& races, const std::string& rule,
                       const std::vector<std::string>& sections, const std::string& playerAssets) {
  std::string body =
      ReportHeadHtml("Skitterun race report", head) + std::string(ResultsStart) + "\n";
  std::vector<std::pair<std::string, std::string>> runFacts{
      {"races", std::to_string(facts.races) +
                    (facts.planned > facts.races ? " of " + std::to_string(facts.planned) : "")},
      {"at most", Plural(static_cast<std::uint64_t>(facts.maxTurns), "turn", "turns") + " each"},
      {"brains from", facts.brains},
      {"lineup", facts.rotated ? "rotated: each maze raced from all six slots in turn"
                               : "each brain from its own slot"}};
  if (facts.firstSeed) runFacts.push_back({"first seed", std::to_string(*facts.firstSeed)});
  body += ReportFacts(runFacts);
  for (const std::string& section : sections) body += section;
  // Each pointer is dereferenced unchecked, so `sets` must hold no null.
  for (const TMazeSetStats* set : sets) body += SetSection(*set, facts.rotated);
  body += "<p class=\"note\">" + HtmlText(SummaryNotes(facts.rotated)) + "</p>\n" +
          FaultsSection(crashes) + std::string(ResultsEnd) + "\n" +
          RacesSection(races, rule, playerAssets);
  return HtmlDocument("Skitterun race report", body);
}

// Uses the same holder and asset ids as the full report, so the same page script can drive it. The
// replay data is not tested for being empty here, so the race must come with its replayJson
// filled.
std::string ReplayPage(const std::string& source, const TReportRace& race,
                       const std::string& version, const std::string& playerAssets) {
  const std::string body =
      "<header id=\"run\">\n<h1>Skitterun race " + std::to_string(race.race) + "</h1>\n" +
      ReportFacts({{"record", source}, {"maze", race.maze}, {"version", version}}) +
      "</header>\n<section id=\"races\">\n" + PlayerHolder(race) + AssetsScript(playerAssets) +
      "</section>\n";
  return HtmlDocument("Skitterun race " + std::to_string(race.race), body);
}

}  // namespace skitterun
