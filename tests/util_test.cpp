#include <gtest/gtest.h>

#include <map>

#include "maze/errors.h"
#include "maze/util.h"

namespace skitterun {
namespace {

TEST(IncStr, CountsInThirtyTwoBitSignedIntegers) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "1"}, {"41", "42"}, {"-1", "0"}, {"-2147483648", "-2147483647"},
      {"2147483646", "2147483647"}, {"+7", "8"}, {"007", "8"}};
  for (auto [in, out] : cases) EXPECT_EQ(IncStr(in), out) << in;
}

TEST(IncStr, OverflowAndNonNumbersRaise) {
  EXPECT_THROW(IncStr("2147483647"), TOverflowError);
  EXPECT_THROW(IncStr("99999999999"), TOverflowError);
  for (const char* bad : {"", "abc", "1 ", " 1", "1.5", "+", "-", "+-1", "0x10"}) {
    EXPECT_THROW(IncStr(bad), TConvertError) << '"' << bad << '"';
  }
}

TEST(CheckedArithmetic, RaisesInsteadOfWrapping) {
  EXPECT_EQ(CheckedAdd(2, 3), 5);
  EXPECT_EQ(CheckedSub(-2, 3), -5);
  EXPECT_EQ(CheckedMul(-4, 10), -40);
  EXPECT_THROW(CheckedAdd(INT32_MAX, 1), TOverflowError);
  EXPECT_THROW(CheckedSub(INT32_MIN, 1), TOverflowError);
  EXPECT_THROW(CheckedMul(65536, 65536), TOverflowError);
}

TEST(Rand, StaysInItsClosedRangeReachingBothEnds) {
  TRandom random(7);
  std::map<int, int> seen;
  for (int i = 0; i < 20000; ++i) {
    const int v = random.Rand(2, 39);
    ASSERT_GE(v, 2);
    ASSERT_LE(v, 39);
    ++seen[v];
  }
  EXPECT_EQ(seen.size(), 38u);
  for (auto [value, count] : seen) EXPECT_GT(count, 300) << value;  // about 526 each
  EXPECT_EQ(random.Rand(5, 5), 5);
  const int wide = random.Rand(INT32_MIN, INT32_MAX);  // a span wider than int32 must not overflow
  (void)wide;
  EXPECT_THROW(random.Rand(3, 2), TRangeError);
}

TEST(Rand, TheSameSeedRepeatsTheDrawsAndAnotherDoesNot) {
  const auto draws = [](std::uint64_t seed) {
    TRandom random(seed);
    std::vector<int> v;
    for (int i = 0; i < 50; ++i) v.push_back(random.Rand(2, 39));
    return v;
  };
  EXPECT_EQ(draws(42), draws(42));
  EXPECT_NE(draws(42), draws(43));
  TRandom reseeded(1);
  (void)reseeded.Rand(2, 39);
  reseeded.Seed(42);
  std::vector<int> v;
  for (int i = 0; i < 50; ++i) v.push_back(reseeded.Rand(2, 39));
  EXPECT_EQ(v, draws(42));
}

}  // namespace
}  // namespace skitterun
