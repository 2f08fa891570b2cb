#pragma once

#include <cstdint>

#include "maze/painter.h"
#include "maze/types.h"

namespace skitterun {

class TRace;

// The racer on the board. Every move erases the ant's block and draws it again, so the picture
// keeps in step with the state; a move that changes nothing draws nothing.
class TAnt {
 public:
  TDirection Direction{};
  TColor Color{};
  std::int32_t X = 0;  // the block the ant stands on; an arrived ant keeps its last maze block
  std::int32_t Y = 0;  // 0 before it is placed (never, when its brain failed in Reset)
  bool Finished = false;

  bool Placed() const { return X != 0; }

  void Init(std::int32_t x, std::int32_t y, TColor color, TDirection direction,
            TAntPainter& painter);
  void Draw(TAntPainter& painter) const;
  void Erase(TAntPainter& painter) const;
  void TurnLeft(TAntPainter& painter);
  void TurnRight(TAntPainter& painter);
  // One block ahead unless that is a wall; onto the exit means home (Finish).
  void Advance(TRace& race);
  void Finish(TRace& race);

 private:
  void Turn(TDirection to, TAntPainter& painter);
};

}  // namespace skitterun
