/*
 * Checks the step that belongs to each heading and how TMaze handles edits, painters, bounds and
 * landmarks. An edit inside the grid changes the block and calls the painter set at that moment,
 * even if the block already held that value. An edit outside 1 to 40 throws and paints nothing.
 * TRecordingPainter's calls are the evidence for both.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "maze/grid.h"
#include "support/recording_painter.h"

namespace skitterun {
namespace {

using namespace test;
using TKind = TRecordingPainter::TKind;

TEST(DirDelta, StepsFollowTheHeadingOrderWithRowsGrowingDownwards) {
  struct TCase {
    TDirection heading;
    int dx, dy;
  };
  for (const TCase c : {TCase{TDirection::North, 0, -1}, TCase{TDirection::East, 1, 0},
                        TCase{TDirection::South, 0, 1}, TCase{TDirection::West, -1, 0}}) {
    const TDelta d = DeltaOf(c.heading);
    EXPECT_EQ(d.dx, c.dx) << static_cast<int>(c.heading);
    EXPECT_EQ(d.dy, c.dy) << static_cast<int>(c.heading);
  }
  // The cast makes a value that is none of the four headings, which must throw instead of yielding
  // a step.
  EXPECT_THROW(DeltaOf(static_cast<TDirection>(4)), TRangeError);
}

TEST(Maze, EditsChangeTheBlockThenPaintItWhateverItHeld) {
  TRecordingPainter painter;
  TMaze maze(painter);
  maze.SetWall(5, 7);
  maze.SetWall(5, 7);  // already a wall: stays one, painted again
  EXPECT_TRUE(maze.Maze(5, 7));
  maze.ClearBlock(5, 7);
  EXPECT_FALSE(maze.Maze(5, 7));
  maze.ClearBlock(40, 40);
  const std::vector<TRecordingPainter::TCall> expected{{TKind::Block, 5, 7, true},
                                                       {TKind::Block, 5, 7, true},
                                                       {TKind::Block, 5, 7, false},
                                                       {TKind::Block, 40, 40, false}};
  EXPECT_EQ(painter.calls, expected);
}

// A maze made headless and given a painter later (or the other way round) paints from then on.
TEST(Maze, EditsGoToThePainterSetLastAndWallAllPaintsRowByRow) {
  TRecordingPainter painter;
  TMaze maze;
  // Of the three edits only the middle one reaches the recorder: (3, 3) is walled before it is
  // set, and (4, 4) after NullPainter has replaced it.
  maze.SetWall(3, 3);
  maze.SetPainter(painter);
  maze.ClearBlock(3, 3);
  maze.SetPainter(NullPainter());
  maze.SetWall(4, 4);
  const std::vector<TRecordingPainter::TCall> edits{{TKind::Block, 3, 3, false}};
  EXPECT_EQ(painter.calls, edits);

  painter.calls.clear();
  TMaze painted(painter);
  painted.WallAll();
  ASSERT_EQ(painter.calls.size(), std::size_t{MazeSize * MazeSize});
  for (int y = 1, i = 0; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x, ++i) {
      ASSERT_EQ(painter.calls[static_cast<std::size_t>(i)],
                (TRecordingPainter::TCall{TKind::Block, x, y, true}))
          << i;
      ASSERT_TRUE(painted.Maze(x, y));
    }
  }
  // copy is const, so the edit below goes to a second, temporary copy. Its one recorded call shows
  // that the painter survives both copies.
  const TMaze copy = painted;  // a copy paints where its original did
  painter.calls.clear();
  TMaze(copy).ClearBlock(2, 2);
  EXPECT_EQ(painter.calls.size(), 1u);
}

TEST(Maze, BlocksOutsideTheGridRaiseARangeErrorAndPaintNothing) {
  TRecordingPainter painter;
  TMaze maze(painter);
  // The first four pairs put one coordinate just outside 1 to 40 and keep the other valid, so each
  // of the four bounds is tested alone.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {41, 1}, {1, 41}, {-5, 20}, {20, 1000}}) {
    EXPECT_THROW(maze.SetWall(x, y), TRangeError) << x << "," << y;
    EXPECT_THROW(maze.ClearBlock(x, y), TRangeError) << x << "," << y;
    EXPECT_THROW((void)maze.Maze(x, y), TRangeError) << x << "," << y;
  }
  EXPECT_TRUE(painter.calls.empty());
}

TEST(Maze, LandmarksAndTheBlockAheadOfTheExitNeighbour) {
  TMaze maze;
  EXPECT_EQ(maze.StartX(), 0);  // no maze yet
  maze.SetLandmarks();
  EXPECT_EQ(std::pair(maze.StartX(), maze.StartY()), std::pair(2, 39));
  EXPECT_EQ(std::pair(maze.ExitX(), maze.ExitY()), std::pair(39, 1));
  // North is (0, -1), so the step from (39, 2) lands on (39, 1), the exit.
  const TDelta north = DeltaOf(TDirection::North);
  EXPECT_TRUE(maze.IsExit(39 + north.dx, 2 + north.dy));
}

}  // namespace
}  // namespace skitterun
