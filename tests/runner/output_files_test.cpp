/*
 * Checks the file names mazes are saved under: loaded mazes claim theirs first, in list order, and
 * generated ones, named after their seed, must step around those.
 */
#include "runner/output_files.h"

#include <gtest/gtest.h>

namespace skitterun {
namespace {

TEST(SaveNames, KeepAFilesOwnNameUnlessAnEarlierMazeTookIt) {
  const auto loaded = [](std::vector<std::string> files) {
    std::vector<TMazeSource> mazes;
    for (std::string& file : files) mazes.push_back(TMazeSource::Loaded(std::move(file), {}));
    return TSaveNames(mazes);
  };
  const TSaveNames names = loaded({"a/x.MAZ", "b/x.MAZ", "x-2.MAZ", "c/X.maz", "plain", "d/plain",
                                   ".hidden", "e/.hidden", "seed-7.MAZ", "f/seed-8.MAZ"});
  // Names clash regardless of case: X.maz finds x.MAZ and then x-2.MAZ taken, so it becomes
  // X-3.maz in its own spelling. The number goes before the extension; .hidden counts as having
  // none, so its number goes at the end.
  const std::vector<std::string> expected{"x.MAZ",      "x-2.MAZ",   "x-2-2.MAZ", "X-3.maz",
                                          "plain",      "plain-2",   ".hidden",   ".hidden-2",
                                          "seed-7.MAZ", "seed-8.MAZ"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(names.Loaded(i), expected[i]) << i;
  EXPECT_EQ(names.Generated(6), "seed-6.MAZ");
  EXPECT_EQ(names.Generated(7), "seed-7-2.MAZ");
  EXPECT_EQ(names.Generated(8), "seed-8-2.MAZ");
  EXPECT_EQ(GeneratedSeed("SEED-12.maz"), 12u);
  for (const char* other : {"seed-.MAZ", "seed-1x.MAZ", "seed--1.MAZ", "seed-1.MAZ.bak", "x.MAZ"})
    EXPECT_EQ(GeneratedSeed(other), std::nullopt) << other;
}

}  // namespace
}  // namespace skitterun
