// Which races a report page shows, and why.
#include "runner/report_page.h"

#include <gtest/gtest.h>

#include "runner/report_html.h"
#include "runner/runner_support.h"

namespace skitterun {
namespace {

using namespace test;

// A race in which slot s arrived at turns[s - 1], or did not where that is 0.
TRaceOutcome Race(std::uint64_t race, const std::array<std::int32_t, SlotCount>& turns,
                  std::uint8_t rotation = 0) {
  TRaceOutcome outcome;
  outcome.race = race;
  outcome.rotation = rotation;
  for (std::size_t i = 0; i < SlotCount; ++i) {
    // Every arrival gets order 1, so the tests below rest on the turns: the closest race must be
    // found from these.
    outcome.bySlot[i] = turns[i] > 0 ? Arrived(turns[i], 1, 10) : Stranded(10);
    // The race is made to last at least until its latest arrival.
    outcome.turns = std::max(outcome.turns, turns[i]);
  }
  return outcome;
}

std::vector<std::uint64_t> Numbers(const std::vector<TReportRace>& races) {
  std::vector<std::uint64_t> numbers;
  for (const TReportRace& race : races) numbers.push_back(race.race);
  return numbers;
}

// The gaps between the first two home are 10, 3, 20 and 9 turns, so race 2 is the closest. For the
// worst race of a brain, not getting home outweighs any number of turns: slot 3's 300 turns in
// race 2 lose to race 3.
TEST(ReportPicks, TheClosestRaceAndEachBrainsWorstWithTheirReasons) {
  TReportPicks picks(std::nullopt);
  picks.Add(Race(1, {100, 110, 120, 130, 140, 150}), "seed:1");
  picks.Add(Race(2, {100, 103, 300, 130, 140, 150}), "seed:2");  // the closest: 3 turns
  picks.Add(Race(3, {100, 120, 0, 130, 140, 150}), "seed:3");    // slot 3 not home
  picks.Add(Race(4, {100, 109, 0, 130, 140, 151}), "seed:4");    // not home again: the earlier
  const std::vector<TReportRace> races = picks.Races();
  EXPECT_EQ(Numbers(races), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // Joins the reasons of one race with a bar after each, so that a comparison checks their number
  // and order as well as their wording.
  const auto reasons = [&](std::uint64_t race) {
    std::string text;
    for (const TReportRace& r : races) {
      if (r.race == race)
        for (const std::string& why : r.why) text += why + "|";
    }
    return text;
  };
  // Ties go to the earlier race.
  EXPECT_EQ(reasons(1),
            "the worst race of Black.so (Ant): home after 100 turns|the worst race of Green.so "
            "(Ant): home after 130 turns|the worst race of Blue.so (Ant): home after 140 turns|");
  EXPECT_EQ(reasons(2), "the closest race: 3 turns between the first two home|");
  EXPECT_EQ(reasons(3),
            "the worst race of Maroon.so (Ant): home after 120 turns|the worst race of Red.so "
            "(Ant): not home|");
  EXPECT_EQ(reasons(4), "the worst race of Fuchsia.so (Ant): home after 151 turns|");
  EXPECT_EQ(races[1].maze, "seed:2");
  for (std::uint64_t race = 1; race <= 4; ++race) EXPECT_TRUE(picks.Wanted(race)) << race;
  // A later race that tells more takes the earlier one's place, which is then let go.
  picks.Add(Race(5, {101, 111, 0, 131, 141, 152}), "seed:5");
  // Race 5 beats race 1 for slots 1, 4 and 5 (101, 131 and 141 turns) and race 4 for slot 6 (152
  // against 151), which leaves those two races without a reason. Wanted can therefore turn from
  // true to false as races are added, and its answer holds only for the races seen so far.
  EXPECT_FALSE(picks.Wanted(1));
  EXPECT_FALSE(picks.Wanted(4));
  EXPECT_TRUE(picks.Wanted(5));
}

// Reasons follow the brain, not the slot, so the rotation has to be undone before the turns of two
// races are compared.
TEST(ReportPicks, ARotatedRaceCountsForTheBrainInTheSlot) {
  TReportPicks picks(std::nullopt);
  picks.Add(Race(1, {100, 101, 102, 103, 104, 105}), "seed:1");
  // Rotation 1 puts brain 2 in slot 1 and brain 1 in slot 6: its 900 turns are Maroon.so's.
  picks.Add(Race(2, {900, 101, 102, 103, 104, 105}, 1), "seed:1");
  const std::vector<TReportRace> races = picks.Races();
  ASSERT_EQ(races.size(), 2u);
  // Black.so ran in slot 6 and took 105 turns, against 100 in race 1. The other four brains were
  // each a turn faster than in race 1, and the gap of 1 turn between the first two home only ties
  // with it, so race 2 gets no further reason.
  EXPECT_EQ(races[1].why,
            (std::vector<std::string>{"the worst race of Black.so (Ant): home after 105 turns",
                                      "the worst race of Maroon.so (Ant): home after 900 turns"}));
}

TEST(ReportPicks, FaultsFillTheBoundAndThePageSaysHowManyWereLeftOut) {
  TReportPicks picks(std::nullopt);
  for (std::uint64_t race = 1; race <= 30; ++race) {
    TRaceOutcome outcome = Race(race, {100, 200, 300, 400, 500, 600});
    // The index counts from 0 and the fault's slot from 1: both mean slot 4, Green.so.
    outcome.bySlot[3].fault = TFault{4, TBrainEntry::YouAreFacingAWall, 12, "crashed", "SIGSEGV"};
    picks.Add(outcome, "seed:" + std::to_string(race));
  }
  // A race without results has nothing to replay.
  TRaceOutcome lost = Race(31, {0, 0, 0, 0, 0, 0});
  // With nobody home, this race would be the worst one of every brain if its slots were read. The
  // crash has to keep it out before that.
  lost.crash = TFault{0, TBrainEntry::None, 0, "crashed", ""};
  picks.Add(lost, "seed:31");
  const std::vector<TReportRace> races = picks.Races();
  EXPECT_EQ(races.size(), TReportPicks::Most);
  EXPECT_EQ(races.front().race, 1u);
  EXPECT_EQ(races.back().race, 20u);
  // Index 5 is race 6. Its turns equal those of race 1, which wins the ties, so the fault is its
  // reason for being here.
  EXPECT_NE(races[5].why.back().find("a fault: the brain of ant #4 (Green.so) crashed"),
            std::string::npos)
      << races[5].why.back();
  EXPECT_FALSE(picks.Wanted(21));
  EXPECT_FALSE(picks.Wanted(31));
  // The count is 30, not 31: the race that crashed as a whole is not among those with a fault.
  EXPECT_NE(picks.Rule().find("30 races had a fault, the first 20 are here"), std::string::npos)
      << picks.Rule();
}

TEST(ReportPicks, NamedRacesAreTheOnlyOnesUpToTheBound) {
  TNumberList named;
  // Of the 40 races added, 38 are named: 2, 3 and 5 to 40. The bound of 20 is therefore reached at
  // race 22.
  named.ranges = {{2, 3}, {5, 100}};
  TReportPicks picks(named);
  for (std::uint64_t race = 1; race <= 40; ++race)
    picks.Add(Race(race, {100, 101, 102, 103, 104, static_cast<std::int32_t>(105 + race)}), "m");
  const std::vector<TReportRace> races = picks.Races();
  ASSERT_EQ(races.size(), TReportPicks::Most);
  EXPECT_EQ(races[0].race, 2u);
  EXPECT_EQ(races[2].race, 5u);
  // A named race needs no reason. Slot 6 gets slower with every race, but no worst race is worked
  // out once races are named.
  EXPECT_TRUE(races[0].why.empty());
  EXPECT_FALSE(picks.Wanted(1));
  EXPECT_FALSE(picks.Wanted(4));
  // "none": no race at all.
  TReportPicks none(TNumberList{});
  // An empty list differs from std::nullopt: nullopt lets the picks choose for themselves, an
  // empty list asks for nothing.
  none.Add(Race(1, {100, 101, 102, 103, 104, 105}), "m");
  EXPECT_TRUE(none.Races().empty());
}

TEST(ReportPage, FurtherSectionsGoAmongTheResultsBeforeTheSets) {
  TMazeSetStats set;
  set.key = "generated";
  set.title = "1 generated maze";
  set.Add(Race(1, {100, 101, 102, 103, 104, 105}));
  TRunFacts facts;
  facts.races = 1;
  facts.maxTurns = 500;
  facts.brains = "lineup";
  // The cell holds markup characters, to follow them through both the table and the page.
  const TReportTable ranking{
      "ranking",
      "ranking",
      {{"brain", false}, {"rating", true}},
      {{{"<i>Ant</i>", {}, {}, {}}, {"1520", 1520.0, TInterval{1490, 1550}, {}}}}};
  const std::string page =
      ReportPage({"skitterun-race --league x", "0.1.0", "today", "1 race"}, facts, {&set}, {}, {},
                 "none", {ReportSection("league", "League <all>", {ranking.Html()})});
  const std::size_t results = page.find(ResultsStart);
  const std::size_t league = page.find("<section id=\"league\">\n<h2>League &lt;all&gt;</h2>");
  const std::size_t sets = page.find("<section class=\"set\" id=\"set-generated\">");
  // This has to be an ASSERT: find gives npos, the largest value, for a missing section, and the
  // first order check below would then pass.
  ASSERT_NE(league, std::string::npos);
  EXPECT_LT(results, league);
  EXPECT_LT(league, sets);
  EXPECT_LT(sets, page.find(ResultsEnd));
  // Escaped exactly once: the table escapes its cells, and the section takes the finished HTML as
  // it is. Escaping it again would give "&amp;lt;". The section's title, in contrast, is given as
  // plain text and escaped there.
  EXPECT_NE(page.find("&lt;i&gt;Ant&lt;/i&gt;"), std::string::npos);
  EXPECT_NE(page.find("title=\"95% CI 1490.0 .. 1550.0\""), std::string::npos);
  // No race to play: no player's pictures either.
  EXPECT_EQ(page.find("id=\"player-assets\""), std::string::npos);
  EXPECT_NE(page.find("<p>No race.</p>"), std::string::npos);
}

}  // namespace
}  // namespace skitterun
