// The Surveyor explores without knowing where the exit is. It always goes to the nearest pose from
// which it can look at a block it has not seen, nearest in answers with turns counted, so it sweeps
// the maze outward from the start and walks out as soon as the exit comes into view (beyond the exit
// lies the unseen). It is slower than the Mapper but assumes nothing about the board.
#include <deque>

#include "ant_map.h"

namespace {

sample::TAntMap map;
sample::TRoutePlanner planner;
std::deque<unsigned char> route;

bool Known(int x, int y) { return map.At(x, y) == sample::TBlock::Open; }

bool FacesTheUnseen(int x, int y, int heading) {
  const auto h = static_cast<std::size_t>(heading);
  return map.At(x + sample::StepX[h], y + sample::StepY[h]) == sample::TBlock::Unknown;
}

unsigned char Decide() {
  if (route.empty()) {
    const auto plan = planner.Route(map, Known, FacesTheUnseen);
    route.assign(plan.begin(), plan.end());
  }
  // Everything reachable is seen and there was no exit: nothing left to do.
  if (route.empty()) return SKITTERUN_RIGHT;
  const unsigned char answer = route.front();
  route.pop_front();
  return answer;
}

}  // namespace

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  map.Reset();
  route.clear();
  SkitterunSetName(name, "Surveyor");
}

unsigned char YouAreFacingAWall() {
  map.See(true);
  return map.Apply(Decide());
}

unsigned char YouAreNotFacingAWall() {
  map.See(false);
  return map.Apply(Decide());
}
