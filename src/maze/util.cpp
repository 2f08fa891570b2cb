/*
 * Holds number helpers: adding one to an integer given as text, a seed from the clock, a 64-bit
 * Mersenne Twister and the reduction of its output to a range. The twister renews its whole state
 * in one go and keeps the finished numbers in a separate array.
 */
#include "util.h"

#include <charconv>
#include <chrono>
#include <limits>

#include "base/errors.h"

namespace skitterun {

std::string IncStr(std::string_view text) {
  // A leading '+' is accepted like any decimal reader does; from_chars alone would refuse it.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // from_chars accepts a minus sign, so "+-5" would pass once its plus is removed; the sign test
  // refuses it. Comparing ptr with end refuses trailing characters, as in "12x".
  if (digits.empty() || (digits.front() == '-' && text.front() == '+') || ptr != end ||
      ec == std::errc::invalid_argument) {
    throw TConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  // Tested after the syntax, so "99999999999" is an overflow but "99999999999x" is a conversion
  // error.
  if (ec == std::errc::result_out_of_range) RaiseOverflow();
  return std::to_string(CheckedAdd(value, 1));
}

std::uint64_t ClockSeed() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void TMersenneTwister64::Seed(std::uint64_t seed) {
  state_[0] = seed;
  for (int i = 1; i < N; ++i) {
    const std::uint64_t x = state_[i - 1];
    state_[i] = 6364136223846793005u * (x ^ (x >> 62)) + static_cast<std::uint64_t>(i);
  }
  next_ = N;
}

void TMersenneTwister64::Refill() {
  constexpr std::uint64_t Upper = ~std::uint64_t{0} << 31;
  constexpr std::uint64_t Twist = 0xb5026f5aa96619e9u;
  const auto mix = [](std::uint64_t high, std::uint64_t low, std::uint64_t far) {
    const std::uint64_t y = (high & Upper) | (low & ~Upper);
    // 0 - (y & 1) is all ones for an odd y and zero for an even one, which applies Twist without a
    // branch.
    return far ^ (y >> 1) ^ (Twist & (0 - (y & 1)));
  };
  for (int k = 0; k < N - M; ++k) state_[k] = mix(state_[k], state_[k + 1], state_[k + M]);
  // From k = N - M on, the far word wraps round to index 0 and reads words already renewed in this
  // call, so the loops must run in ascending order.
  for (int k = N - M; k < N - 1; ++k) state_[k] = mix(state_[k], state_[k + 1], state_[k + M - N]);
  state_[N - 1] = mix(state_[N - 1], state_[0], state_[M - 1]);
  for (int k = 0; k < N; ++k) {
    std::uint64_t z = state_[k];
    z ^= (z >> 29) & 0x5555555555555555u;
    z ^= (z << 17) & 0x71d67fffeda60000u;
    z ^= (z << 37) & 0xfff7eee000000000u;
    // The result goes to tempered_ because the next refill needs the untempered state.
    tempered_[k] = z ^ (z >> 43);
  }
  next_ = 0;
}

// The initialisers run before the body can throw, so a count of 0 is replaced by 1 in the
// divisions. For a count of 10 the limit is the largest 64-bit value less its remainder 5, a
// multiple of 10.
TRangeReduction::TRangeReduction(std::uint64_t count)
    : count_(count),
      // Reject the top partial bucket so every value is equally likely.
      limit_(std::numeric_limits<std::uint64_t>::max() -
             std::numeric_limits<std::uint64_t>::max() % (count == 0 ? 1 : count)),
      magic_(~TWide{0} / (count == 0 ? 1 : count) + 1) {
  // Beyond 2^32 the product in Remainder would need more than 128 bits.
  if (count == 0 || count > (std::uint64_t{1} << 32)) {
    throw TRangeError("Range check error: a draw range of " + std::to_string(count) + " values");
  }
}

// The widest range, -2147483648 to 2147483647, has 2^32 values, exactly the largest count
// TRangeReduction accepts.
void TRandom::SetRange(std::int32_t a, std::int32_t b) {
  if (a > b) throw TRangeError("Rand: empty range");
  // Width of a..b, computed in 64 bits so no 32-bit range overflows.
  range_ = TRangeReduction(static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1);
  lo_ = a;
  hi_ = b;
}

}  // namespace skitterun
