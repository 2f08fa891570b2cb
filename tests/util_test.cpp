/*
 * Pins down string increment and the seeded draws built on a 64-bit Mersenne Twister. The engine
 * is first matched output for output with std::mt19937_64, which then serves as the trusted source
 * for a plain dividing reduction. Rand and that reduction start from the same seed and run in
 * lockstep, so a single extra or missing engine output shows up as a mismatch in later draws.
 * Refusals too rare to meet that way are put to the range reduction directly.
 */
#include "maze/util.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "base/errors.h"

namespace skitterun {
namespace {

TEST(IncStr, CountsInThirtyTwoBitSignedIntegers) {
  // A leading plus sign and leading zeros are read but not written back: "007" gives "8".
  const std::pair<const char*, const char*> cases[] = {{"0", "1"},
                                                       {"41", "42"},
                                                       {"-1", "0"},
                                                       {"-2147483648", "-2147483647"},
                                                       {"2147483646", "2147483647"},
                                                       {"+7", "8"},
                                                       {"007", "8"}};
  for (auto [in, out] : cases) EXPECT_EQ(IncStr(in), out) << in;
}

TEST(IncStr, OverflowAndNonNumbersRaise) {
  // The first value fits 32 bits and only its increment does not; the second is already too large
  // to read. Both count as overflow, not as malformed text.
  EXPECT_THROW(IncStr("2147483647"), TOverflowError);
  EXPECT_THROW(IncStr("99999999999"), TOverflowError);
  for (const char* bad : {"", "abc", "1 ", " 1", "1.5", "+", "-", "+-1", "0x10"}) {
    EXPECT_THROW(IncStr(bad), TConvertError) << '"' << bad << '"';
  }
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
  // 20000 draws over 38 values; 300 lies about ten standard deviations below the mean, so only a
  // real bias falls under it.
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
  // Drawing once before Seed shows that reseeding discards the used state.
  TRandom reseeded(1);
  (void)reseeded.Rand(2, 39);
  reseeded.Seed(42);
  std::vector<int> v;
  for (int i = 0; i < 50; ++i) v.push_back(reseeded.Rand(2, 39));
  EXPECT_EQ(v, draws(42));
}

TEST(MersenneTwister64, GivesTheStandardEnginesOutputs) {
  TMersenneTwister64 ours;
  std::mt19937_64 standard;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ours(), standard()) << "default seed, draw " << i;
  // Reseeded part way through a block of the state, and across several refills.
  for (std::uint64_t seed : {0ull, 1ull, 5489ull, 86399999ull, 1718000000123ull,
                             0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    ours.Seed(seed);
    standard.seed(seed);
    // The state holds 312 words, so this crosses four blocks and stops 7 draws into the next; the
    // following Seed therefore lands mid-block.
    for (int i = 0; i < 312 * 4 + 7; ++i) ASSERT_EQ(ours(), standard()) << seed << " draw " << i;
  }
}

// The draws as they were made with two divisions each; the inline Rand must give the same numbers
// and consume the same engine outputs, or every maze of a seed would change.
std::int32_t DividingRand(std::mt19937_64& engine, std::int32_t a, std::int32_t b) {
  // Widened before subtracting: INT32_MIN..INT32_MAX gives 4294967296, which 32 bits cannot hold.
  const std::uint64_t count = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // A multiple of count, so every remainder is equally likely below it. For 2..39, count is 38 and
  // max % 38 is 35, so the top 36 draws are refused. Even count 1 refuses max itself.
  const std::uint64_t limit = max - max % count;
  std::uint64_t draw;
  do {
    draw = engine();
  } while (draw >= limit);
  return static_cast<std::int32_t>(a + static_cast<std::int64_t>(draw % count));
}

TEST(Rand, GivesTheDrawsOfTheDividingReduction) {
  std::mt19937_64 pick(11);
  const auto any = [&] { return static_cast<std::int32_t>(static_cast<std::uint32_t>(pick())); };
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges = {
      {2, 39}, {0, 0},    {-5, -5},     {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MIN}, {0, 1},
      {0, 2},  {1, 1024}, {0, 1 << 30}, {-1, INT32_MAX},        {INT32_MIN, -1}};
  for (int i = 0; i < 400; ++i) {
    const std::int32_t a = any();
    // Odd rounds give narrow ranges, widths 0 to 63; even rounds go up to 2^31 - 1.
    const std::int32_t width = static_cast<std::int32_t>(pick() % (i % 2 ? 64 : 1u << 31));
    // Compared by subtraction, since a + width could overflow before it was clamped.
    ranges.emplace_back(a, a > INT32_MAX - width ? INT32_MAX : a + width);
    std::int32_t b = any();
    // Sorted, because Rand throws when the lower bound exceeds the upper.
    ranges.push_back(std::minmax(a, b));
  }
  for (std::uint64_t seed : {0ull, 1ull, 86399999ull, 0xFFFFFFFFFFFFFFFFull}) {
    TRandom random(seed);
    std::mt19937_64 engine(seed);
    // Each range drawn in a run (the kept reduction reused), then the ranges interleaved.
    for (auto [a, b] : ranges) {
      for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(random.Rand(a, b), DividingRand(engine, a, b))
            << a << ".." << b << " seed " << seed;
      }
    }
    for (int k = 0; k < 20000; ++k) {
      const auto [a, b] = ranges[static_cast<std::size_t>(pick() % ranges.size())];
      ASSERT_EQ(random.Rand(a, b), DividingRand(engine, a, b))
          << a << ".." << b << " seed " << seed;
    }
  }
}

// Engine draws that land on the edges (the last accepted, the first refused, the top of 64 bits)
// come up too rarely to meet by drawing, so the reduction is checked on them directly.
TEST(RangeReduction, RemaindersAndRefusalsMatchDivisionOnEdgeDraws) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> counts = {
      1,     2,     3,     5,           7,           38,          100,         641,
      65535, 65536, 65537, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x100000000u};
  std::mt19937_64 pick(5);
  // The + 1 keeps counts within 1 to 2^32, the bounds the constructor accepts.
  for (int i = 0; i < 200; ++i) counts.push_back(pick() % 0x100000000u + 1);
  for (std::uint64_t count : counts) {
    const TRangeReduction range(count);
    const std::uint64_t limit = max - max % count;
    std::vector<std::uint64_t> draws = {0,         1,         count - 1, count,   count + 1,
                                        2 * count, limit - 1, limit,     max - 1, max};
    for (int i = 0; i < 200; ++i) draws.push_back(pick());
    // Exact multiples of count and their predecessors, where the remainder is 0 or count - 1: for
    // count 7, a pick of 20 gives 14 or 13. A multiple of 0 less one wraps to max, still a valid
    // draw.
    for (int i = 0; i < 50; ++i) draws.push_back(pick() / count * count - (i % 2));
    for (std::uint64_t draw : draws) {
      ASSERT_EQ(range.Accepts(draw), draw < limit) << count << " " << draw;
      ASSERT_EQ(range.Remainder(draw), draw % count) << count << " " << draw;
    }
  }
  EXPECT_THROW(TRangeReduction(0), TRangeError);
  EXPECT_THROW(TRangeReduction(0x100000001u), TRangeError);
}

}  // namespace
}  // namespace skitterun
