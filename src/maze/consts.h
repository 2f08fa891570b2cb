#pragma once

#include <array>
#include <cstdint>

#include "types.h"

namespace skitterun {

//  Block coordinates are 1-based; x grows to the right, y downwards.
//
//        x=1                                   x=39 x=40
//   y=1   W  W  W  . . .  W  W  W  W  W  W  W  [E]  W      E = exit (39, 1), the one open border
//   block y=2   W                    [ exit corridor 34..39 ]W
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
constexpr int BlockOrigin(int coordinate) {
  return (coordinate - 1) * BlockPixels;
}

// The board image: the grid in pixels 0..399 both ways, then the lounge in rows 400..414.
inline constexpr int GridPixels = MazeSize * BlockPixels;
inline constexpr int LoungeBottom = 415;  // one past the image's last row

// The strip where arrived ants are shown, emptied with the lounge: columns 5..74, rows 402..414.
inline constexpr int ArrivalStripLeft = 5;
inline constexpr int ArrivalStripTop = 402;
inline constexpr int ArrivalStripRight = 75;  // one past its last column

inline constexpr int LoungeCaptionX = 80;
inline constexpr int LoungeCaptionY = 402;

// The n-th arrival, n from 1, is drawn heading North with its top-left corner here.
inline constexpr int ArrivalTop = 404;
constexpr int ArrivalLeft(int order) {
  return order * BlockPixels;
}

static_assert(ArrivalStripTop >= GridPixels && ArrivalTop + BlockPixels <= LoungeBottom);
static_assert(ArrivalLeft(1) >= ArrivalStripLeft &&
              ArrivalLeft(SlotCount) + BlockPixels <= ArrivalStripRight);
static_assert(LoungeCaptionX >= ArrivalStripRight, "the caption is not blanked with the strip");

}  // namespace skitterun
