#pragma once

// The report page of a run (--report): its facts, the summary and head-to-head tables of each maze
// set with a heat map of the pairs, the turns per brain as plots, the faults, and the telling races
// with a player each.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "race_outcome.h"
#include "statistics.h"
#include "summary_tables.h"

namespace skitterun {

// A race the page shows, and why.
struct TReportRace {
  std::uint64_t race = 0;
  std::string maze;
  std::vector<std::string> why;  // "the closest race: 2 turns between the first two home"
  std::string replayJson;        // ReplayJson; empty: the page has no replay of it
};

// Chooses the races a page shows as the results come in: the races named (--report-races), or
// else the closest race, each brain's worst race and the races with a fault, `most` in all.
// Keeps no answers itself: the runner keeps those of the races Wanted says.
class TReportPicks {
 public:
  static constexpr std::size_t Most = 20;

  explicit TReportPicks(std::optional<TNumberList> named) : named_(std::move(named)) {}

  void Add(const TRaceOutcome& outcome, const std::string& maze);
  // Whether the race is among the picks so far, so that its answers are worth keeping.
  bool Wanted(std::uint64_t race) const;
  // The picks in race order, at most Most.
  std::vector<TReportRace> Races() const;
  // What the page says of how the races were chosen.
  std::string Rule() const;

 private:
  struct TPick {
    std::uint64_t race = 0;
    std::int64_t score = 0;  // the higher the more telling; ties go to the earlier race
    std::string maze;
    std::string why;
  };
  std::optional<TNumberList> named_;
  std::vector<TPick> listed_;     // named, or with a fault, in race order
  std::optional<TPick> closest_;  // the fewest turns between the first two home
  std::map<int, TPick> worst_;    // by brain 1..6
  std::uint64_t faultsSeen_ = 0;
};

// How the page names the run above its results: these lines differ between a run and the merge of
// its results, and from one day to the next.
struct TReportHead {
  std::string command;  // the command line, as given
  std::string version;
  std::string date;  // UTC
  std::string ran;   // "12 races in 3.20 s on 4 jobs" or the merge's line
};

// The whole page. Sets and crashes as the text summary has them; `sections` go first among the
// results, each a section of the page's own tables (TReportTable with intervals, TReportMatrix as
// a heat map), such as a ranking of many brains with its pairwise matrix. `playerAssets`, the
// sprites as PlayerAssetsJson gives them, when a race has a replay.
std::string ReportPage(const TReportHead& head, const TRunFacts& facts,
                       const std::vector<const TMazeSetStats*>& sets, const TCrashLog& crashes,
                       const std::vector<TReportRace>& races, const std::string& rule,
                       const std::vector<std::string>& sections = {},
                       const std::string& playerAssets = {});

// One brain's turns to arrive, for the table of quartiles and the histogram beside it.
struct TTurnsSpread {
  std::string brain;  // its file
  std::string name;
  std::string label;                            // in the plot
  std::map<std::int32_t, std::uint64_t> turns;  // turn of arrival, how often
  std::uint64_t notArrived = 0;
};
// The table "spread-KEY" and the plot of each brain's turns, counted in `unit`s ("race").
std::string TurnsSpreadHtml(const std::string& key, const std::vector<TTurnsSpread>& brains,
                            const std::string& unit = "race");

// Terms and their texts as a list of facts.
std::string ReportFacts(const std::vector<std::pair<std::string, std::string>>& facts);
// The page's head: its heading and the run's lines.
std::string ReportHeadHtml(const std::string& heading, const TReportHead& head);

// A section of the results: a heading, then its tables and heat maps as HTML.
std::string ReportSection(const std::string& id, const std::string& heading,
                          const std::vector<std::string>& tables);

// The page of one race record (--replay-page), `source` being the record's file name.
std::string ReplayPage(const std::string& source, const TReportRace& race,
                       const std::string& version, const std::string& playerAssets);

// Between these the page's results: a merged run's page has the same as the run's.
inline constexpr std::string_view ResultsStart = "<!-- results -->";
inline constexpr std::string_view ResultsEnd = "<!-- end of results -->";

// "2026-12-25 19:58 UTC"
std::string UtcNow();

}  // namespace skitterun
