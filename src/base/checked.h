#pragma once

#include <cstdint>

namespace skitterun {

[[noreturn]] void RaiseOverflow();

// 32-bit signed arithmetic that raises TOverflowError instead of wrapping. Inline: the race calls
// these for every decision.
inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_add_overflow(a, b, &r)) [[unlikely]]
    RaiseOverflow();
  return r;
}

inline std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) [[unlikely]]
    RaiseOverflow();
  return r;
}

inline std::int32_t CheckedMul(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_mul_overflow(a, b, &r)) [[unlikely]]
    RaiseOverflow();
  return r;
}

}  // namespace skitterun
