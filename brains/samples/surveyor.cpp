// The Surveyor explores without knowing where the exit is. It always goes to the nearest pose from
// which it can look at a block it has not seen, nearest in answers with turns counted, so it sweeps
// the maze outward from the start and walks out as soon as the exit comes into view (beyond the
// exit lies the unseen). It is slower than the Mapper but assumes nothing about the board.
#include "ant_map.h"

namespace {

sample::TAntMap map;
sample::TNavigator navigator;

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

}  // namespace

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  map.Reset();
  navigator.Drop();
  SkitterunSetName(name, "Surveyor");
}

unsigned char YouAreFacingAWall() {
  return map.Answer(true, Decide);
}

unsigned char YouAreNotFacingAWall() {
  return map.Answer(false, Decide);
}
