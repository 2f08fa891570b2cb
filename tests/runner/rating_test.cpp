#include "runner/rating.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"

namespace skitterun {
namespace {

const double Log2Points = 400.0 * std::log10(2.0);

// Strengths 4, 2 and 1, and results that match them exactly: A beats B 2 of 3, B beats C 2 of 3,
// A beats C 4 of 5. Without the prior's draws the fit is those strengths.
TEST(Rating, FitsStrengthsThatExplainTheResultsExactly) {
  const std::vector<double> halves{0, 4, 8,  //
                                   2, 0, 4,  //
                                   2, 2, 0};
  const std::vector<double> r = FitRatings(halves, 3, 0.0);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NEAR(r[0], 1500 + Log2Points, 1e-6);
  EXPECT_NEAR(r[1], 1500, 1e-6);
  EXPECT_NEAR(r[2], 1500 - Log2Points, 1e-6);
}

// The fit is the maximum of the likelihood: each brain's expected wins under the fitted strengths
// are its wins, the prior's draws included; and the ratings average 1500.
TEST(Rating, SatisfiesTheLikelihoodEquations) {
  const std::size_t n = 4;
  const std::vector<double> halves{0,  30, 12, 60,  //
                                   10, 0,  40, 7,   //
                                   20, 2,  0,  11,  //
                                   0,  9,  5,  0};
  for (const double prior : {0.0, PriorDraws, 5.0}) {
    const std::vector<double> r = FitRatings(halves, n, prior);
    double mean = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double si = std::pow(10.0, (r[i] - 1500) / 400);
      double won = 0;
      double expected = 0;
      for (std::size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const double sj = std::pow(10.0, (r[j] - 1500) / 400);
        const double games = (halves[i * n + j] + halves[j * n + i]) / 2 + prior;
        won += halves[i * n + j] / 2 + prior / 2;
        expected += games * si / (si + sj);
      }
      EXPECT_NEAR(won, expected, 1e-6) << "brain " << i << ", prior " << prior;
      mean += r[i] / n;
    }
    EXPECT_NEAR(mean, 1500, 1e-9);
  }
}

// A brain that wins every course has a finite rating through the prior's draws: with one draw a
// pair, beating another k times in k courses is odds of (k + 1/2) to 1/2.
TEST(Rating, APerfectRecordStaysFinite) {
  const std::vector<double> halves{0, 20, 0, 0};  // 10 wins of 10
  const std::vector<double> r = FitRatings(halves, 2);
  EXPECT_NEAR(r[0] - r[1], 400 * std::log10(10.5 / 0.5), 1e-6);
}

TPairwiseWins Constant(std::size_t mazes, std::uint8_t aOverB, std::uint8_t bOverA) {
  TPairwiseWins wins(2, mazes);
  for (std::size_t m = 0; m < mazes; ++m) {
    wins.Add(m, 0, 1, aOverB);
    wins.Add(m, 1, 0, bOverA);
  }
  return wins;
}

// Where every maze says the same, every resample is the whole again: an interval of no width; and
// a tie rates both brains alike.
TEST(Rating, IntervalsOfAgreeingMazesHaveNoWidth) {
  const TRatingFit lopsided = FitWithInterval(Constant(50, 9, 3), Resamples, 7);
  EXPECT_NEAR(lopsided.rating[0] - lopsided.rating[1], 400 * std::log10(225.5 / 75.5), 1e-6);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lopsided.low[i], lopsided.high[i]);
    EXPECT_NEAR(lopsided.low[i], lopsided.rating[i], 1e-9);
  }
  EXPECT_DOUBLE_EQ(lopsided.share[1], 0.75);
  EXPECT_DOUBLE_EQ(lopsided.shareLow[1], 0.75);
  EXPECT_DOUBLE_EQ(lopsided.shareHigh[1], 0.75);
  const TRatingFit tie = FitWithInterval(Constant(10, 6, 6), Resamples, 7);
  EXPECT_NEAR(tie.rating[0], 1500, 1e-9);
  EXPECT_NEAR(tie.rating[1], 1500, 1e-9);
}

// Mazes that disagree: the interval has width, holds the fit, is the same for the same seed and
// another for another seed.
TEST(Rating, IntervalsOfDisagreeingMazesAreSeededAndHoldTheFit) {
  TPairwiseWins wins(3, 40);
  for (std::size_t m = 0; m < 40; ++m) {
    wins.Add(m, 0, 1, static_cast<std::uint8_t>(m % 7));
    wins.Add(m, 1, 0, static_cast<std::uint8_t>(12 - m % 7));
    wins.Add(m, 1, 2, static_cast<std::uint8_t>(m % 3 * 4));
    wins.Add(m, 2, 1, static_cast<std::uint8_t>(12 - m % 3 * 4));
    wins.Add(m, 0, 2, 6);
    wins.Add(m, 2, 0, 6);
  }
  const TRatingFit fit = FitWithInterval(wins, Resamples, 11);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_LT(fit.low[i], fit.rating[i]);
    EXPECT_GT(fit.high[i], fit.rating[i]);
  }
  const TRatingFit again = FitWithInterval(wins, Resamples, 11);
  EXPECT_EQ(again.low, fit.low);
  EXPECT_EQ(again.high, fit.high);
  ASSERT_EQ(again.shareLow.size(), fit.shareLow.size());
  for (std::size_t k = 0; k < fit.shareLow.size(); ++k) {
    if (!std::isnan(fit.shareLow[k])) {
      EXPECT_EQ(again.shareLow[k], fit.shareLow[k]);
    }
  }
  EXPECT_NE(FitWithInterval(wins, Resamples, 12).low, fit.low);
}

TEST(Rating, CountsOutsideTheLeagueAreRangeErrors) {
  TPairwiseWins wins(2, 3);
  EXPECT_THROW(wins.Add(3, 0, 1, 1), TRangeError);
  EXPECT_THROW(wins.Add(0, 2, 1, 1), TRangeError);
  EXPECT_THROW(wins.At(0, 0, 2), TRangeError);
  wins.Add(0, 0, 1, 200);
  EXPECT_THROW(wins.Add(0, 0, 1, 100), TOverflowError);
}

}  // namespace
}  // namespace skitterun
