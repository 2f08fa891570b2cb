#pragma once

// The league's rating: a Bradley-Terry model fitted by maximum likelihood to every pair of brains
// on the same course, and its interval from a bootstrap over mazes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skitterun {

// Who beat whom, maze by maze, counted in half courses: a win is two, a tie (equal turns, or
// neither home) one each.
class TPairwiseWins {
 public:
  TPairwiseWins(std::size_t brains, std::size_t mazes);
  std::size_t Brains() const { return brains_; }
  std::size_t Mazes() const { return mazes_; }
  // Half courses `a` won against `b` on `maze`.
  void Add(std::size_t maze, std::size_t a, std::size_t b, std::uint8_t halves);
  std::uint8_t At(std::size_t maze, std::size_t a, std::size_t b) const;
  // One maze's n x n counts, row a column b.
  const std::uint8_t* Maze(std::size_t maze) const;
  // Over every maze, each maze counted `weights[m]` times (none: once each).
  std::vector<double> Sum(const std::vector<std::uint32_t>* weights = nullptr) const;

 private:
  std::size_t brains_;
  std::size_t mazes_;
  std::vector<std::uint8_t> halves_;
};

// Each pair's drawn courses that the fit adds to what was raced: a brain that won every course it
// ran then gets a rating rather than an infinite one, while a league's thousands of real courses
// outweigh it.
inline constexpr double PriorDraws = 1.0;

// Ratings on the scale 1500 + 400 log10 of the strength, the strengths' geometric mean at 1500, so
// that two ratings 400 apart mean odds of ten to one. `halves` is n x n half courses as Sum gives.
std::vector<double> FitRatings(const std::vector<double>& halves, std::size_t brains,
                               double priorDraws = PriorDraws);

struct TRatingFit {
  std::vector<double> rating, low, high;  // per brain; low .. high the 95 % interval
  // Per pair, row a column b: a's share of their courses (a tie half), and its interval; NaN for a
  // pair that shares no course.
  std::vector<double> share, shareLow, shareHigh;
};

// The fit to every maze, and the interval from `resamples` refits to mazes drawn with replacement,
// drawn from `seed` so that a run's table is the same each time.
TRatingFit FitWithInterval(const TPairwiseWins& wins, std::size_t resamples, std::uint64_t seed,
                           double priorDraws = PriorDraws);

inline constexpr std::size_t Resamples = 200;

}  // namespace skitterun
