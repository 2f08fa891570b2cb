#include "runner/summary_tables.h"

#include <gtest/gtest.h>

#include "runner/runner_support.h"

namespace skitterun {
namespace {

// The legend says what the interval's unit is.
TEST(HeadToHead, TheLegendNamesTheUnit) {
  TMazeSetStats set;
  TRunFacts facts;
  const std::string byRace = TextSummary(facts, {&set}, {});
  EXPECT_NE(byRace.find("the unit being the race, with its 95% confidence interval (paired).\n"),
            std::string::npos)
      << byRace;
  facts.rotated = true;
  const std::string byMaze = test::Squeezed(TextSummary(facts, {&set}, {}));
  EXPECT_NE(byMaze.find("the unit being\nthe maze: its races both finished count once"),
            std::string::npos)
      << byMaze;
  EXPECT_NE(byMaze.find("interval over the mazes\n(paired)."), std::string::npos) << byMaze;
}

// A cell is padded by what it shows, so escapes line up like any other text.
TEST(TextTable, ShowsCellsEscapedAndPadsThemByWhatTheyShow) {
  TTextTable table({{"name", false}, {"n", true}});
  table.Row({"\x1b[31mRed\n", "1"});
  table.Row({"Trémaux", "22"});
  EXPECT_EQ(table.Text(),
            "name              n\n"
            "\\x1b[31mRed\\x0a   1\n"
            "Trémaux          22\n");
}

}  // namespace
}  // namespace skitterun
