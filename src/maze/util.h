#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace skitterun {

[[noreturn]] void RaiseOverflow();

// 32-bit signed arithmetic that raises TOverflowError instead of wrapping. Inline: the race calls
// these for every decision.
inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_add_overflow(a, b, &r)) [[unlikely]] RaiseOverflow();
  return r;
}

inline std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) [[unlikely]] RaiseOverflow();
  return r;
}

inline std::int32_t CheckedMul(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_mul_overflow(a, b, &r)) [[unlikely]] RaiseOverflow();
  return r;
}

// The decimal text of the 32-bit integer `text` plus one. Raises TConvertError when `text` is not a
// decimal integer and TOverflowError when the result leaves the 32-bit signed range.
std::string IncStr(std::string_view text);

// A seed taken from the clock: the time of day to the millisecond, so generations do not repeat.
std::uint64_t ClockSeed();

// The maze generator's pseudo-random source. The engine is fully specified by the C++ standard and
// the range reduction is our own, so a seed gives the same draws with every standard library.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed = 0) : engine_(seed) {}

  void Seed(std::uint64_t seed) { engine_.seed(seed); }

  // A uniformly distributed integer in the closed range a..b (a <= b).
  std::int32_t Rand(std::int32_t a, std::int32_t b);

 private:
  std::mt19937_64 engine_;
};

}  // namespace skitterun
