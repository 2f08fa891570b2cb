#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "base/checked.h"

namespace skitterun {

// The decimal text of the 32-bit integer `text` plus one. Raises TConvertError when `text` is not a
// decimal integer and TOverflowError when the result leaves the 32-bit signed range.
std::string IncStr(std::string_view text);

// A seed taken from the clock: the time of day to the millisecond, so generations do not repeat.
std::uint64_t ClockSeed();

// Reduces 64-bit draws to 0..count-1, count in 1..2^32: the top partial bucket of draws is refused
// so every value is equally likely, and the remainder is found by multiplying, not dividing
// (Lemire's direct remainder with a 128-bit fraction, exact for every 64-bit draw).
class TRangeReduction {
 public:
  explicit TRangeReduction(std::uint64_t count);

  std::uint64_t Count() const { return count_; }
  bool Accepts(std::uint64_t draw) const { return draw < limit_; }
  std::uint64_t Remainder(std::uint64_t draw) const {
    const TWide fraction = magic_ * draw;
    const TWide high = static_cast<TWide>(static_cast<std::uint64_t>(fraction >> 64)) * count_;
    const TWide low = static_cast<TWide>(static_cast<std::uint64_t>(fraction)) * count_;
    return static_cast<std::uint64_t>((high + (low >> 64)) >> 64);
  }

 private:
  __extension__ typedef unsigned __int128 TWide;

  std::uint64_t count_;
  std::uint64_t limit_;  // the first refused draw
  TWide magic_;          // ceil(2^128 / count), 0 for a count of 1
};

// The standard's mt19937_64, bit for bit, written out so that its refill picks the twist constant
// by masking rather than by a branch that goes either way half the time, and tempers a whole
// batch at a time, off the path of each draw.
class TMersenneTwister64 {
 public:
  explicit TMersenneTwister64(std::uint64_t seed = 5489u) { Seed(seed); }

  void Seed(std::uint64_t seed);

  std::uint64_t operator()() {
    if (next_ >= N) [[unlikely]]
      Refill();
    return tempered_[next_++];
  }

 private:
  static constexpr int N = 312;
  static constexpr int M = 156;

  void Refill();

  std::uint64_t state_[N];
  std::uint64_t tempered_[N];  // the outputs of the current state
  int next_ = N;
};

// The maze generator's pseudo-random source. The engine is fully specified by the C++ standard and
// the range reduction is our own, so a seed gives the same draws with every standard library.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed = 0) : engine_(seed) {}

  void Seed(std::uint64_t seed) { engine_.Seed(seed); }

  // A uniformly distributed integer in the closed range a..b (a <= b). Inline, and the reduction of
  // the last range kept: the generator draws from one range thousands of times a maze.
  std::int32_t Rand(std::int32_t a, std::int32_t b) {
    if (a != lo_ || b != hi_) [[unlikely]]
      SetRange(a, b);
    std::uint64_t draw;
    do {
      draw = engine_();
    } while (!range_.Accepts(draw));
    return static_cast<std::int32_t>(a + static_cast<std::int64_t>(range_.Remainder(draw)));
  }

 private:
  void SetRange(std::int32_t a, std::int32_t b);

  TMersenneTwister64 engine_;
  std::int32_t lo_ = 0;
  std::int32_t hi_ = 0;
  TRangeReduction range_{1};
};

}  // namespace skitterun
