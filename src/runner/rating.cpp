/*
 * Keeps half courses won per maze and ordered pair of brains, and turns them into ratings with
 * bootstrap intervals. In FitWithInterval, Sum folds the mazes into one matrix for FitRatings and
 * Shares, and the same steps run again for each resample with other maze weights. Several threads
 * may do those refits while reading the one shared table, so it must not change meanwhile.
 * Quantile then takes the interval's ends from the sorted refits.
 */
#include "rating.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "base/checked.h"
#include "base/errors.h"

namespace skitterun {

namespace {

// A wrapped product would allocate fewer cells than the indexes below reach, so overflow is
// reported first.
std::size_t Times(std::size_t a, std::size_t b) {
  std::size_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) RaiseOverflow();
  return product;
}

}  // namespace

TPairwiseWins::TPairwiseWins(std::size_t brains, std::size_t mazes)
    : brains_(brains), mazes_(mazes), halves_(Times(Times(brains, brains), mazes)) {}

void TPairwiseWins::Add(std::size_t maze, std::size_t a, std::size_t b, std::uint8_t halves) {
  if (maze >= mazes_ || a >= brains_ || b >= brains_)
    throw TRangeError("Range check error: a pairwise count outside the league");
  // Row-major by maze, then a, then b: with 6 brains, maze 2, a 1, b 3 is cell (2 * 6 + 1) * 6 + 3
  // = 81. Maze and Sum rely on this layout.
  std::uint8_t& at = halves_[(maze * brains_ + a) * brains_ + b];
  // The sum is an int, so 250 + 10 is seen as 260; kept in a byte it would wrap to 4.
  if (at + halves > 255) RaiseOverflow();
  at = static_cast<std::uint8_t>(at + halves);
}

std::uint8_t TPairwiseWins::At(std::size_t maze, std::size_t a, std::size_t b) const {
  if (maze >= mazes_ || a >= brains_ || b >= brains_)
    throw TRangeError("Range check error: a pairwise count outside the league");
  return halves_[(maze * brains_ + a) * brains_ + b];
}

const std::uint8_t* TPairwiseWins::Maze(std::size_t maze) const {
  if (maze >= mazes_) throw TRangeError("Range check error: a maze outside the league");
  return halves_.data() + maze * brains_ * brains_;
}

std::vector<double> TPairwiseWins::Sum(const std::vector<std::uint32_t>* weights) const {
  const std::size_t cells = brains_ * brains_;
  // Whole numbers all the way: a sum in any order is the same sum.
  std::vector<std::uint64_t> total(cells, 0);
  for (std::size_t m = 0; m < mazes_; ++m) {
    const std::uint64_t weight = weights ? weights->at(m) : 1;
    if (weight == 0) continue;
    const std::uint8_t* maze = halves_.data() + m * cells;
    for (std::size_t k = 0; k < cells; ++k) total[k] += weight * maze[k];
  }
  return {total.begin(), total.end()};
}

namespace {

constexpr double Scale = 400.0 / 2.302585092994045684;  // rating points per natural log

// Newman's iteration for the maximum likelihood strengths, which converges far faster than the
// classic minorisation one: s_i = sum_j w_ij s_j / (s_i + s_j) over sum_j w_ji / (s_i + s_j).
std::vector<double> FitLogStrengths(const std::vector<double>& halves, std::size_t n,
                                    double priorDraws) {
  std::vector<double> wins(n * n, 0.0);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      // A draw is a half course to each side: priorDraws draws, priorDraws halves.
      if (a != b) wins[a * n + b] = halves[a * n + b] / 2.0 + priorDraws / 2.0;
    }
  }
  std::vector<double> strength(n, 1.0);
  for (int round = 0; round < 100000; ++round) {
    double moved = 0;
    // In place, each brain from the others' newest strengths: updated all at once, the strengths of
    // two brains swing back and forth for ever.
    for (std::size_t i = 0; i < n; ++i) {
      // For two brains with 3.5 wins against 1.5, both at strength 1, the first becomes (3.5 / 2)
      // / (1.5 / 2) = 2.33 and the second, from that new value, stays at 1. That ratio ends as
      // ratings about 147 apart.
      double up = 0;
      double down = 0;
      for (std::size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double together = strength[i] + strength[j];
        up += wins[i * n + j] * strength[j] / together;
        down += wins[j * n + i] / together;
      }
      // A brain that never met another keeps its strength.
      double next = down > 0 ? up / down : strength[i];
      // With no prior draws a brain without a win gets 0, whose logarithm is infinite; the
      // smallest normal double keeps it finite. The negated test catches NaN too.
      if (!(next > 0)) next = std::numeric_limits<double>::min();
      moved = std::max(moved, std::abs(std::log(next / strength[i])));
      strength[i] = next;
    }
    double logMean = 0;
    for (const double s : strength) logMean += std::log(s);
    // Only ratios of strengths matter to the model, so their common scale is free. Dividing by the
    // geometric mean pins it: the logs then average 0.
    const double norm = std::exp(-logMean / static_cast<double>(n));
    for (double& s : strength) s *= norm;
    if (moved < 1e-12) break;
  }
  std::vector<double> logs(n);
  for (std::size_t i = 0; i < n; ++i) logs[i] = std::log(strength[i]);
  return logs;
}

// The value below which a share p of the sorted `values` lie, between neighbours as needed.
double Quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
  // `sorted` must be ascending. For 200 values and p = 0.025 this is 4.975, so the result lies
  // 97.5 % of the way from sorted[4] to sorted[5].
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double part = at - static_cast<double>(below);
  return sorted[below] == sorted[above] ? sorted[below]
                                        : sorted[below] + part * (sorted[above] - sorted[below]);
}

// No prior draws enter here: 6 halves against 2 give a share of 0.75, and 0.25 in the mirrored
// cell.
std::vector<double> Shares(const std::vector<double>& halves, std::size_t n) {
  std::vector<double> share(n * n, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      const double both = halves[a * n + b] + halves[b * n + a];
      if (a != b && both > 0) share[a * n + b] = halves[a * n + b] / both;
    }
  }
  return share;
}

}  // namespace

std::vector<double> FitRatings(const std::vector<double>& halves, std::size_t brains,
                               double priorDraws) {
  if (halves.size() != brains * brains)
    throw TRangeError("Range check error: pairwise counts of another league");
  std::vector<double> ratings = FitLogStrengths(halves, brains, priorDraws);
  for (double& r : ratings) r = 1500.0 + Scale * r;
  return ratings;
}

TRatingFit FitWithInterval(const TPairwiseWins& wins, std::size_t resamples, std::uint64_t seed,
                           double priorDraws) {
  const std::size_t n = wins.Brains();
  const std::size_t mazes = wins.Mazes();
  TRatingFit fit;
  const std::vector<double> all = wins.Sum();
  fit.rating = FitRatings(all, n, priorDraws);
  fit.share = Shares(all, n);
  // The draws first, in order, so that the resamples may be fitted in any order.
  std::mt19937_64 draw(seed ^ 0x6c65616775652121u);
  std::vector<std::vector<std::uint32_t>> weights(resamples, std::vector<std::uint32_t>(mazes, 0));
  for (auto& weight : weights) {
    // As many draws as there are mazes, so each resample's weights add up to `mazes`. The
    // remainder gives the same mazes with every standard library, which
    // std::uniform_int_distribution does not promise.
    for (std::size_t m = 0; m < mazes; ++m) ++weight[draw() % mazes];
  }
  std::vector<std::vector<double>> ratings(resamples);
  std::vector<std::vector<double>> shares(resamples);
  // With step 4, the worker from 1 takes resamples 1, 5, 9 and so on. No two workers share an
  // index, so their writes need no lock.
  const auto refit = [&](std::size_t from, std::size_t step) {
    for (std::size_t b = from; b < resamples; b += step) {
      const std::vector<double> sum = wins.Sum(&weights[b]);
      ratings[b] = FitRatings(sum, n, priorDraws);
      shares[b] = Shares(sum, n);
    }
  };
  // hardware_concurrency may return 0, hence the lower bound. The comparison counts as 0 or 1, so
  // a small league runs on the calling thread: with 6 brains, threads need at least 2778 mazes.
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8) * (mazes * n * n > 100000);
  if (threads <= 1 || resamples < 2) {
    refit(0, 1);
  } else {
    // The jthreads join when the pool leaves this scope, so the refits are complete before their
    // results are read below.
    std::vector<std::jthread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(refit, t, threads);
  }
  fit.low.assign(n, 0);
  fit.high.assign(n, 0);
  std::vector<double> column(resamples);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t b = 0; b < resamples; ++b) column[b] = ratings[b][i];
    std::sort(column.begin(), column.end());
    fit.low[i] = resamples ? Quantile(column, 0.025) : fit.rating[i];
    fit.high[i] = resamples ? Quantile(column, 0.975) : fit.rating[i];
  }
  fit.shareLow = fit.share;
  fit.shareHigh = fit.share;
  for (std::size_t k = 0; k < n * n; ++k) {
    if (std::isnan(fit.share[k])) continue;
    column.clear();
    for (std::size_t b = 0; b < resamples; ++b) {
      // A pair may share no course in one resample and is NaN there. NaN has no place in an order,
      // so it must not reach std::sort.
      if (!std::isnan(shares[b][k])) column.push_back(shares[b][k]);
    }
    std::sort(column.begin(), column.end());
    if (column.empty()) continue;
    fit.shareLow[k] = Quantile(column, 0.025);
    fit.shareHigh[k] = Quantile(column, 0.975);
  }
  return fit;
}

}  // namespace skitterun
