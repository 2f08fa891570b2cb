#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "grid.h"
#include "master_solver.h"
#include "util.h"

namespace skitterun {

struct TDensityLevel {
  std::int8_t index;
  std::string_view label;
  std::uint16_t walls;  // saturation passes
};

// Lower indexes give darker mazes.
inline constexpr std::array<TDensityLevel, 6> DensityTable{{
    {-3, "Dark Silly", 150},
    {-2, "Dark Easy", 45},
    {-1, "A Bit Dark", 28},
    {0, "Optimal Density", 19},
    {1, "A Bit Light", 5},
    {2, "Light Easy", 0},
}};
inline constexpr std::int8_t MinDensityIndex = DensityTable.front().index;
inline constexpr std::int8_t MaxDensityIndex = DensityTable.back().index;
// Every index between the two has its row, in order, so a row's place is its index's distance
// from the first.
static_assert([] {
  for (std::size_t i = 0; i < DensityTable.size(); ++i) {
    if (DensityTable[i].index != MinDensityIndex + static_cast<int>(i)) return false;
  }
  return true;
}());

// The table row of a density index; an index outside the table raises TRangeError.
const TDensityLevel& DensityLevel(int index);

// The user's density choice, read by the next generation.
class TDensitySetting {
 public:
  std::int8_t DensityIndex() const { return index_; }
  std::uint16_t DensityWalls() const { return DensityLevel(index_).walls; }
  std::string_view DensityLabel() const { return DensityLevel(index_).label; }
  void SetDensityIndex(int index);

 private:
  std::int8_t index_ = 0;
};

// Generates a fresh maze whose exit is reachable from every start block: fill with walls, open the
// exit corridor and the start line, carve random blocks until start and exit connect, then run
// `densityWalls` saturation passes that add random walls until the path is cut and take back the
// wall that cut it. Every change is painted through the maze's painter as it happens.
//
// The generator is reseeded once per generation, before its first draw: from the clock, or from
// `seed` so that the same seed gives the same maze.
void GenerateMaze(TMaze& maze, TRandom& random, std::uint16_t densityWalls);
void GenerateMaze(TMaze& maze, TRandom& random, std::uint16_t densityWalls, std::uint64_t seed);
// As above, answering each reachability question with `tracker` (benchmarks compare trackers).
void GenerateMaze(TMaze& maze, TRandom& random, std::uint16_t densityWalls, std::uint64_t seed,
                  TPathTracker& tracker);

}  // namespace skitterun
