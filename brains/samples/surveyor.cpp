// The Surveyor explores without knowing where the exit is. It always goes to the nearest pose from
// which it can look at a block it has not seen, nearest in answers with turns counted, so it sweeps
// the maze outward from the start and walks out as soon as the exit comes into view (beyond the
// exit lies the unseen). It is slower than the Mapper but assumes nothing about the board.
#include "ant_map.h"

namespace {

sample::TAntMap map;
sample::TNavigator navigator;
sample::TSketch sketch;

constexpr unsigned long OpenColour = 0xCCFFCC;
constexpr unsigned long WallColour = 0x808080;

bool Known(int x, int y) {
  return map.At(x, y) == sample::TBlock::Open;
}

bool FacesTheUnseen(int x, int y, int heading) {
  const auto h = static_cast<std::size_t>(heading);
  return map.At(x + sample::StepX[h], y + sample::StepY[h]) == sample::TBlock::Unknown;
}

// When everything reachable is seen and there was no exit, there is nothing left to do.
unsigned char Decide() {
  return navigator.Next(map, Known, FacesTheUnseen, SKITTERUN_RIGHT);
}

// Each block the first time it is seen, as what it turned out to be.
unsigned char Answer(bool wall) {
  if (map.At(map.AheadX(), map.AheadY()) == sample::TBlock::Unknown)
    sketch.Mark(map.AheadX(), map.AheadY(), wall ? WallColour : OpenColour);
  return map.Answer(wall, Decide);
}

}  // namespace

unsigned SkitterunUseCanvas(const SkitterunCanvas* canvas) {
  return sketch.Use(canvas);
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  map.Reset();
  navigator.Drop();
  sketch.Clear();
  sketch.Mark(0, 0, OpenColour);
  SkitterunSetName(name, "Surveyor");
}

unsigned char YouAreFacingAWall() {
  return Answer(true);
}

unsigned char YouAreNotFacingAWall() {
  return Answer(false);
}
