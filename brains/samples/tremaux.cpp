// Trémaux searches depth first, the method Charles Trémaux described for mazes: it goes on into
// blocks it has not stood on, trying North first, then East (the exit lies up and to the right),
// then West, then South; from a dead end it walks back along its own trail to the last block with a
// way it has not tried. Every reachable block is entered once and left once at most, so it always
// arrives, and its map is kept by dead reckoning (ant_map.h).
#include <vector>

#include "ant_map.h"

namespace {

constexpr int Preference[] = {sample::North, sample::East, sample::West, sample::South};

sample::TAntMap map;
std::vector<int> trail;  // the heading of every step from the start to here
sample::TSketch sketch;

// Trémaux's marks: a block on the trail, and one walked back out of, never to be entered again.
constexpr unsigned long TrailColour = 0xFFCC00;
constexpr unsigned long DeadColour = 0xB0B0B0;

unsigned char Decide() {
  for (const int way : Preference) {
    const auto w = static_cast<std::size_t>(way);
    const int x = map.X() + sample::StepX[w];
    const int y = map.Y() + sample::StepY[w];
    const sample::TBlock block = map.At(x, y);
    if (block == sample::TBlock::Wall || map.Visits(x, y) > 0) continue;
    if (way != map.Heading()) return sample::TurnToward(map.Heading(), way);
    trail.push_back(way);  // facing it, so it is known to be open
    sketch.Mark(x, y, TrailColour);
    return SKITTERUN_ADVANCE;
  }
  if (trail.empty()) return SKITTERUN_RIGHT;  // all searched, no exit
  const int back = (trail.back() + 2) % 4;
  if (back != map.Heading()) return sample::TurnToward(map.Heading(), back);
  trail.pop_back();
  sketch.Mark(map.X(), map.Y(), DeadColour);
  return SKITTERUN_ADVANCE;
}

}  // namespace

unsigned SkitterunUseCanvas(const SkitterunCanvas* canvas) {
  return sketch.Use(canvas);
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  map.Reset();
  trail.clear();
  sketch.Clear();
  sketch.Mark(0, 0, TrailColour);
  SkitterunSetName(name, "Trémaux");
}

unsigned char YouAreFacingAWall() {
  return map.Answer(true, Decide);
}

unsigned char YouAreNotFacingAWall() {
  return map.Answer(false, Decide);
}
