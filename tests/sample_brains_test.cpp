#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "maze/maze_generator.h"
#include "plugin/brain_library.h"
#include "support/brain_folder.h"
#include "support/grids.h"
#include "support/race_turns.h"

namespace skitterun {
namespace {

using namespace test;

// Far more than any brain that keeps going needs in a 40 x 40 maze: a brain that has not arrived by
// then circles for ever.
constexpr int NeverArrives = 20000;
constexpr std::uint16_t OptimalDensity = 19;

std::unique_ptr<TLibraryBrain> Sample(const std::string& name) {
  return std::make_unique<TLibraryBrain>(1, SampleBrain(name));
}

TMaze Generated(std::uint16_t walls, std::uint64_t seed) {
  TRandom random;
  TMaze maze;
  GenerateMaze(maze, random, walls, seed);
  return maze;
}

// Six copies of one sample brain, one per slot.
class TSixOf {
 public:
  explicit TSixOf(const std::string& name) {
    folder_.FillSlots(SampleBrain(name));
    lineup_ = BindBrains({folder_.Path()});
  }
  TBrains Brains() const { return BrainPointers(lineup_); }

 private:
  TBrainFolder folder_;
  TBrainLineup lineup_;
};

// Six copies of each brain in `names` race on `seeds` mazes of every density; all must arrive.
void ExpectArrivalEverywhere(const std::vector<std::string>& names, int seeds) {
  for (const std::string& name : names) {
    const TSixOf six(name);
    for (const TDensityLevel& level : DensityTable) {
      for (int seed = 1; seed <= seeds; ++seed) {
        const TMaze maze = Generated(level.walls, static_cast<std::uint64_t>(seed));
        const auto turns = ArrivalTurns(maze, six.Brains(), NeverArrives);
        for (int slot = 1; slot <= SlotCount; ++slot) {
          EXPECT_TRUE(turns[static_cast<std::size_t>(slot - 1)])
              << name << " on " << level.label << " seed " << seed << " from slot " << slot;
        }
      }
    }
  }
}

TEST(CoinTosser, AdvancesWheneverItCanAndTossesForATurnAtWalls) {
  const auto brain = Sample("CoinTosser");
  EXPECT_EQ(brain->Reset(), "Coin Tosser");
  std::map<std::uint8_t, int> atWalls;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(brain->YouAreNotFacingAWall(), AnswerAdvance);
    ++atWalls[brain->YouAreFacingAWall()];
  }
  EXPECT_EQ(atWalls.size(), 2u);
  EXPECT_GT(atWalls[AnswerLeft], 400);
  EXPECT_GT(atWalls[AnswerRight], 400);
}

TEST(Jitterer, TossesForATurnAtWallsAndForOneOfThreeAnswersInTheOpen) {
  const auto brain = Sample("Jitterer");
  EXPECT_EQ(brain->Reset(), "Jitterer");
  std::map<std::uint8_t, int> atWalls, inTheOpen;
  for (int i = 0; i < 3000; ++i) {
    ++atWalls[brain->YouAreFacingAWall()];
    ++inTheOpen[brain->YouAreNotFacingAWall()];
  }
  EXPECT_EQ(atWalls.size(), 2u);
  EXPECT_GT(atWalls[AnswerLeft], 1300);
  EXPECT_GT(atWalls[AnswerRight], 1300);
  EXPECT_EQ(inTheOpen.size(), 3u);
  for (const std::uint8_t answer : {AnswerLeft, AnswerRight, AnswerAdvance}) {
    EXPECT_GT(inTheOpen[answer], 800) << answer;
    EXPECT_LT(inTheOpen[answer], 1200) << answer;
  }
}

// Six copies of one random brain are reset within a moment; seeded from a coarse clock alone they
// would all walk the same way.
TEST(RandomWalkers, CopiesResetTogetherTossDifferently) {
  for (const char* name : {"Jitterer", "CoinTosser"}) {
    const TBrainFolder folder;
    folder.FillSlots(SampleBrain(name));
    TBrainLineup lineup = BindBrains({folder.Path()});
    std::set<std::string> tosses;
    for (auto& brain : lineup) brain->Reset();
    for (auto& brain : lineup) {
      std::string answers;
      for (int i = 0; i < 64; ++i) answers += static_cast<char>(brain->YouAreFacingAWall());
      tosses.insert(answers);
    }
    EXPECT_EQ(tosses.size(), 6u) << name;
  }
}

TEST(WallFollowers, ReachTheExitFromEveryStartBlockAtEveryDensity) {
  ExpectArrivalEverywhere({"LeftHand", "RightHand"}, 5);
}

// A pillar right above the start line that does not touch the outer wall: a follower that took the
// first wall it met would circle it for ever.
TEST(WallFollowers, KeepToTheOuterWallPastAnIsland) {
  TMaze maze = test::MazeOf(test::GridFromRows({}));
  maze.ClearBlock(39, 1);
  for (int y = 30; y <= 35; ++y) {
    for (int x = 3; x <= 8; ++x) maze.SetWall(x, y);
  }
  for (const char* name : {"LeftHand", "RightHand"}) {
    const auto turns = ArrivalTurns(maze, TSixOf(name).Brains(), NeverArrives);
    for (int slot = 1; slot <= SlotCount; ++slot) {
      EXPECT_TRUE(turns[static_cast<std::size_t>(slot - 1)]) << name << " slot " << slot;
    }
  }
}

TEST(ExploringBrains, ReachTheExitFromEveryStartBlockAtEveryDensity) {
  ExpectArrivalEverywhere({"Mapper", "Surveyor", "Tremaux", "NeuralAnt"}, 2);
}

// Each Mapper races the two followers on the next two start blocks, nearly from the same place.
TEST(Mapper, BeatsBothWallFollowersOnMostOptimalMazes) {
  const TBrainFolder folder;
  const char* lineup[] = {"Mapper", "LeftHand", "RightHand", "Mapper", "LeftHand", "RightHand"};
  for (int slot = 1; slot <= SlotCount; ++slot) {
    folder.Copy(SampleBrain(lineup[slot - 1]), BrainFileName(slot));
  }
  const TBrainLineup brains = BindBrains({folder.Path()});
  int races = 0, wins = 0;
  for (int seed = 1; seed <= 10; ++seed) {
    const TMaze maze = Generated(OptimalDensity, static_cast<std::uint64_t>(seed));
    const auto turns = ArrivalTurns(maze, BrainPointers(brains), NeverArrives);
    for (std::size_t mapper : {0u, 3u}) {
      ASSERT_TRUE(turns[mapper] && turns[mapper + 1] && turns[mapper + 2]) << "seed " << seed;
      ++races;
      wins += *turns[mapper] < std::min(*turns[mapper + 1], *turns[mapper + 2]);
    }
  }
  EXPECT_GE(wins, races * 3 / 4);
}

// The Neural Ant at the start, facing an open block: its built-in weights go straight ahead into
// the unseen; weights that love turning make it turn round first.
TEST(NeuralAnt, ReadsTheWeightsBesideItsLibraryOrFallsBackToItsOwn) {
  const std::string turner = "5 1\n0 0 0 0 1 0   # one hidden unit: the turns\n1 0\n";
  const struct {
    const char* what;
    std::string file;  // empty: no file
    std::string name;
    std::uint8_t firstAnswer;
  } cases[] = {
      {"no file", "", "Neural Ant (built-in)", AnswerAdvance},
      {"a file", turner, "Neural Ant (Black.net)", AnswerLeft},
      {"a number short", "5 1\n0 0 0 0 1 0\n1\n", "Neural Ant (built-in, Black.net unreadable)",
       AnswerAdvance},
      {"a number too many", turner + "7\n", "Neural Ant (built-in, Black.net unreadable)",
       AnswerAdvance},
      {"not 5 inputs", "4 1\n0 0 0 1 0\n1 0\n", "Neural Ant (built-in, Black.net unreadable)",
       AnswerAdvance},
  };
  for (const auto& c : cases) {
    const TBrainFolder folder;
    folder.Copy(SampleBrain("NeuralAnt"), "Black.so");
    if (!c.file.empty()) folder.Write("Black.net", c.file);
    TLibraryBrain brain(1, folder / "Black.so");
    EXPECT_EQ(brain.Reset(), c.name) << c.what;
    EXPECT_EQ(brain.YouAreNotFacingAWall(), c.firstAnswer) << c.what;
  }
}

// NeuralAnt.net documents the format with the built-in weights: read from the file they must race
// exactly like the built-in ones.
TEST(NeuralAnt, ItsSampleWeightsFileHoldsTheBuiltInWeights) {
  const TBrainFolder withFiles, without;
  withFiles.FillSlots(SampleBrain("NeuralAnt"));
  without.FillSlots(SampleBrain("NeuralAnt"));
  for (int slot = 1; slot <= SlotCount; ++slot) {
    withFiles.Copy(test::SampleBrainDir / "NeuralAnt.net", std::string(SlotName(slot)) + ".net");
  }
  const TBrainLineup fromFiles = BindBrains({withFiles.Path()});
  const TBrainLineup builtIn = BindBrains({without.Path()});
  ASSERT_EQ(fromFiles[3]->Reset(), "Neural Ant (Green.net)");
  for (int seed = 1; seed <= 3; ++seed) {
    const TMaze maze = Generated(OptimalDensity, static_cast<std::uint64_t>(seed));
    EXPECT_EQ(ArrivalTurns(maze, BrainPointers(fromFiles), NeverArrives),
              ArrivalTurns(maze, BrainPointers(builtIn), NeverArrives))
        << "seed " << seed;
  }
}

// Both draw alike as well: the start block marked at each Reset, a log line at each wall.
TEST(BrainTemplate, BothLanguagesBuildIntoBrainsThatBindAndDraw) {
  for (const auto& [file, name] :
       {std::pair{TEMPLATE_BRAIN, "My Brain"}, std::pair{TEMPLATE_CPP_BRAIN, "My C++ Brain"}}) {
    SCOPED_TRACE(name);
    TLibraryBrain brain(1, file);
    ASSERT_TRUE(brain.UsesCanvas());
    brain.Canvas().SetRecording(true);
    EXPECT_EQ(brain.Reset(), name);
    EXPECT_EQ(brain.YouAreFacingAWall(), AnswerRight);
    EXPECT_EQ(brain.YouAreNotFacingAWall(), AnswerAdvance);
    EXPECT_EQ(brain.YouAreFacingAWall(), AnswerRight);
    EXPECT_EQ(brain.Canvas().Take(), (TCanvasOps{{TCanvasOp::Clear, 0, 0, 0, ""},
                                                 {TCanvasOp::Mark, 0, 0, 0xFF8800, ""},
                                                 {TCanvasOp::Log, 0, 0, 0, "wall after 1 turns"},
                                                 {TCanvasOp::Log, 0, 0, 0, "wall after 3 turns"}}));
  }
}

// What the program binds out of the box: six different brains, and a race a user can watch end.
TEST(DefaultLineup, SixDifferentBrainsThatAllFinishOptimalMazesInAFewThousandTurns) {
  const TBrainLineup lineup = BindBrains({LINEUP_DIR});
  std::set<std::string> names;
  for (auto& brain : lineup) names.insert(brain->Reset());
  EXPECT_EQ(names.size(), 6u);
  for (int seed = 1; seed <= 10; ++seed) {
    const TMaze maze = Generated(OptimalDensity, static_cast<std::uint64_t>(seed));
    const auto turns = ArrivalTurns(maze, BrainPointers(lineup), NeverArrives);
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const auto& arrived = turns[static_cast<std::size_t>(slot - 1)];
      ASSERT_TRUE(arrived) << "slot " << slot << " seed " << seed;
      EXPECT_LE(*arrived, 4000) << "slot " << slot << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace skitterun
