#pragma once

#include <array>
#include <cstdint>

#include "types.h"

namespace skitterun {

//  Block coordinates are 1-based; x grows to the right, y downwards.
//
//        x=1                                   x=39 x=40
//   y=1   W  W  W  . . .  W  W  W  W  W  W  W  [E]  W      E = exit (39, 1), the one open border block
//   y=2   W                    [ exit corridor 34..39 ]W
//   ...   W                                          W
//   y=39  W [S  2  3  4  5  6]                       W     S = start (2, 39); slot i on (1 + i, 39)
//   y=40  W  W  W  W  . . .                    W  W  W
//
// A block is 10 x 10 pixels: block (x, y) covers [(x-1)*10, (x-1)*10 + 10) x [(y-1)*10, ...).
inline constexpr int MazeSize = 40;
inline constexpr int BlockPixels = 10;
inline constexpr int SlotCount = 6;

inline constexpr std::int32_t DefaultStartX = 2;
inline constexpr std::int32_t DefaultStartY = 39;
inline constexpr std::int32_t DefaultExitX = 39;
inline constexpr std::int32_t DefaultExitY = 1;

// Board colours.
inline constexpr TColor White{255, 255, 255};
inline constexpr TColor Black{0, 0, 0};
inline constexpr TColor Gray{128, 128, 128};
inline constexpr TColor Silver{192, 192, 192};

// Racer colours in slot order 1..6.
inline constexpr std::array<TColor, SlotCount> RacerColors{{
    {0, 0, 0},      // Black
    {128, 0, 0},    // Maroon
    {255, 0, 0},    // Red
    {0, 128, 0},    // Green
    {0, 0, 255},    // Blue
    {255, 0, 255},  // Fuchsia
}};

// The pixel origin of a block's top-left corner, along one axis.
constexpr int BlockOrigin(int coordinate) { return (coordinate - 1) * BlockPixels; }

}  // namespace skitterun
