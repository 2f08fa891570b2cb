/*
 * Moves an ant over the maze's blocks and shows each change through a painter. Init places and
 * draws it first; after that a turn or a step erases its block, changes the state and draws it
 * again. A step onto the exit goes through Finish instead, which hands the ant to the race.
 */
#include "ants.h"

#include "maze/consts.h"
#include "maze/util.h"
#include "race.h"

namespace skitterun {

namespace {

// Blocks count from 1: block 1 starts at pixel 0, block 3 at 2 * BlockPixels.
int OriginOf(std::int32_t coordinate) {
  return CheckedMul(CheckedSub(coordinate, 1), BlockPixels);
}

}  // namespace

void TAnt::Init(std::int32_t x, std::int32_t y, TColor color, TDirection direction,
                TAntPainter& painter) {
  X = x;
  Y = y;
  Color = color;
  Direction = direction;
  Finished = false;
  Draw(painter);
}

void TAnt::Draw(TAntPainter& painter) const {
  painter.DrawAnt(OriginOf(X), OriginOf(Y), Color, Direction);
}

void TAnt::Erase(TAntPainter& painter) const {
  painter.EraseCell(OriginOf(X), OriginOf(Y));
}

void TAnt::Turn(TDirection to, TAntPainter& painter) {
  Erase(painter);
  Direction = to;
  Draw(painter);
}

void TAnt::TurnLeft(TAntPainter& painter) {
  (void)DeltaOf(Direction);  // a heading outside 0..3 is a range error, not a turn
  // Left is one heading down; North, the lowest, wraps round to West.
  Turn(Direction == TDirection::North ? TDirection::West
                                      : static_cast<TDirection>(static_cast<int>(Direction) - 1),
       painter);
}

void TAnt::TurnRight(TAntPainter& painter) {
  (void)DeltaOf(Direction);
  Turn(Direction == TDirection::West ? TDirection::North
                                     : static_cast<TDirection>(static_cast<int>(Direction) + 1),
       painter);
}

void TAnt::Advance(TRace& race) {
  const TDelta d = DeltaOf(Direction);
  const std::int32_t tx = CheckedAdd(X, d.dx);
  const std::int32_t ty = CheckedAdd(Y, d.dy);
  const TMaze& maze = race.Maze();
  if (maze.Maze(tx, ty)) return;
  if (maze.IsExit(tx, ty)) {
    Finish(race);
    return;
  }
  // Erase works from X and Y, so it must run before they change, or the old picture would stay.
  Erase(race.AntPainter());
  X = tx;
  Y = ty;
  Draw(race.AntPainter());
}

void TAnt::Finish(TRace& race) {
  // Set first, so that the race already sees a finished ant in Arrived.
  Finished = true;
  race.Arrived(*this);
}

}  // namespace skitterun
