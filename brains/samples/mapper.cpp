// The Mapper plans the shortest way to the exit as if every block it has not seen were open, and
// plans again whenever its route runs into a wall it did not know of. It knows the board: the exit
// is a gap in the top row of the outer wall, above the second column from the right, and the ant
// starts on the start line, 32 to 37 columns to the left of the exit (which of the six start
// blocks, it is not told). So it heads up and to the right at once and learns the maze only where
// it matters, keeping its map by dead reckoning (ant_map.h).
#include <cstdio>
#include <utility>
#include <vector>

#include "ant_map.h"

namespace {

// The board relative to the start block, which lies in row 39 and in one of columns 2..7.
constexpr int ExitRow = -38;         // row 1: the outer wall with the exit
constexpr int TopRow = -37;          // row 2
constexpr int BottomRow = 0;         // row 39, the start line; row 40 is the outer wall
constexpr int LeftColumn = 2 - 7;    // column 2 seen from a start in column 7
constexpr int RightColumn = 39 - 2;  // column 39 seen from a start in column 2
constexpr int ExitFirst = 39 - 7;    // the exit's column seen from each start block
constexpr int ExitLast = 39 - 2;

sample::TAntMap map;
sample::TNavigator navigator;
sample::TSketch sketch;
std::vector<std::pair<int, int>> walls;  // found, in order: redrawn with each new route

constexpr unsigned long WallColour = 0x808080;
constexpr unsigned long RouteColour = 0x66CCFF;

bool MayBeOpen(int x, int y) {
  const bool exit = y == ExitRow && x >= ExitFirst && x <= ExitLast;
  const bool inside = y >= TopRow && y <= BottomRow && x >= LeftColumn && x <= RightColumn;
  return (exit || inside) && map.At(x, y) != sample::TBlock::Wall;
}

// With no way out even through the unknown, the board is not what the Mapper thinks: it turns.
unsigned char Decide() {
  return navigator.Next(
      map, MayBeOpen, [](int, int y, int) { return y == ExitRow; }, SKITTERUN_RIGHT);
}

// A new route: the walls found so far and the way the Mapper means to go.
void Draw() {
  sketch.Clear();
  for (const auto& [x, y] : walls) sketch.Mark(x, y, WallColour);
  navigator.ForEachBlock(map, [](int x, int y) { sketch.Mark(x, y, RouteColour); });
  char line[64];
  std::snprintf(line, sizeof line, "route %u: %zu answers", navigator.Plans(), navigator.Left());
  sketch.Log(line);
}

unsigned char Answer(bool wall) {
  if (wall && map.At(map.AheadX(), map.AheadY()) == sample::TBlock::Unknown) {
    walls.emplace_back(map.AheadX(), map.AheadY());
    sketch.Mark(map.AheadX(), map.AheadY(), WallColour);
  }
  const std::uint32_t plans = navigator.Plans();
  const unsigned char answer = map.Answer(wall, Decide);
  if (navigator.Plans() != plans) Draw();
  return answer;
}

}  // namespace

unsigned SkitterunUseCanvas(const SkitterunCanvas* canvas) {
  return sketch.Use(canvas);
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  map.Reset();
  navigator.Drop();
  walls.clear();
  sketch.Clear();
  SkitterunSetName(name, "Mapper");
}

// A new wall elsewhere only makes other routes longer, so the route stays the shortest unless it
// runs into the wall itself.
unsigned char YouAreFacingAWall() {
  if (navigator.Enters(map, map.AheadX(), map.AheadY())) navigator.Drop();
  return Answer(true);
}

unsigned char YouAreNotFacingAWall() {
  return Answer(false);
}
