#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace skitterun {

// An ant's heading. Turning right adds one, turning left subtracts one, wrapping North <-> West.
enum class TDirection : std::uint8_t { North = 0, East = 1, South = 2, West = 3 };

struct TDelta {
  std::int8_t dx;
  std::int8_t dy;
};

// One-block step per heading, indexed by heading. y grows downwards, so North is dy = -1.
inline constexpr std::array<TDelta, 4> DirDelta{{{0, -1}, {+1, 0}, {0, +1}, {-1, 0}}};

[[noreturn]] void RaiseBadHeading(TDirection heading);

// The step for a heading; a heading byte outside 0..3 is a range error.
inline TDelta DeltaOf(TDirection heading) {
  const auto h = static_cast<std::size_t>(heading);
  if (h >= DirDelta.size()) [[unlikely]]
    RaiseBadHeading(heading);
  return DirDelta[h];
}

// A 24-bit RGB colour.
struct TColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(TColor, TColor) = default;
};

}  // namespace skitterun
