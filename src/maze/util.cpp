#include "util.h"

#include <charconv>
#include <chrono>
#include <limits>

#include "errors.h"

namespace skitterun {

void RaiseOverflow() { throw TOverflowError("Integer overflow"); }

std::string IncStr(std::string_view text) {
  // A leading '+' is accepted like any decimal reader does; from_chars alone would refuse it.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || (digits.front() == '-' && text.front() == '+') || ptr != end ||
      ec == std::errc::invalid_argument) {
    throw TConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  if (ec == std::errc::result_out_of_range) RaiseOverflow();
  return std::to_string(CheckedAdd(value, 1));
}

std::uint64_t ClockSeed() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::int32_t TRandom::Rand(std::int32_t a, std::int32_t b) {
  if (a > b) throw TRangeError("Rand: empty range");
  // Width of a..b less one, computed in 64 bits so no 32-bit range overflows.
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a);
  const std::uint64_t count = span + 1;
  // Reject the top partial bucket so every value is equally likely.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % count;
  std::uint64_t draw;
  do {
    draw = engine_();
  } while (draw >= limit);
  return static_cast<std::int32_t>(a + static_cast<std::int64_t>(draw % count));
}

}  // namespace skitterun
