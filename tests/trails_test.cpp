#include "draw/trails.h"

#include <gtest/gtest.h>

#include <map>

#include "base/errors.h"
#include "draw/scene_image.h"
#include "support/board.h"
#include "support/grids.h"
#include "support/race_doubles.h"

namespace skitterun {
namespace {

using namespace skitterun::test;

// An open field with one wall block at (4, 37), painted as a load paints it.
struct TTrailBoard : TBoard {
  TTrailBoard() {
    TWallGrid grid = GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
    grid.Set(4, 37, true);
    maze.Replace(grid);
    painter.RedrawMaze();
  }
};

// The centre pixel of block (x, y).
QPoint Centre(int x, int y) {
  return {BlockOrigin(x) + TrailCentre, BlockOrigin(y) + TrailCentre};
}

// Red's path: north from its start block (4, 39) to (4, 38), then west to (3, 38), where it
// still stands; Blue shares the step (3, 38)-(4, 38) and went on north from (3, 38) to (3, 37).
TTrails Paths() {
  TTrails trails;
  trails[2].AddStep(4, 39, 4, 38);
  trails[2].AddStep(4, 38, 3, 38);
  trails[4].AddStep(4, 38, 3, 38);
  trails[4].AddStep(3, 38, 3, 37);
  return trails;
}

TEST(Trails, AreOnePixelLinesThroughBlockCentresOverTheBlocksAndUnderTheAnts) {
  TTrailBoard board;
  board.ants.DrawAnt(BlockOrigin(3), BlockOrigin(38), RacerColors[2], TDirection::West);
  const QImage before = board.image().copy();
  DrawTrails(board.image(), Paths(), board.image().rect());

  const QRgb red = ToRgb(RacerColors[2]);
  const QRgb blue = ToRgb(RacerColors[4]);
  std::map<std::pair<int, int>, QRgb> expected;
  const QPoint start = Centre(4, 39);
  const QPoint corner = Centre(4, 38);
  const QPoint turn = Centre(3, 38);
  const QPoint end = Centre(3, 37);
  for (int y = corner.y(); y <= start.y(); ++y) expected[{start.x(), y}] = red;
  // The shared step shows Blue, the higher slot.
  for (int x = turn.x(); x <= corner.x(); ++x) expected[{x, corner.y()}] = blue;
  for (int y = end.y(); y <= turn.y(); ++y) expected[{turn.x(), y}] = blue;

  for (int y = 0; y < board.image().height(); ++y) {
    for (int x = 0; x < board.image().width(); ++x) {
      const QRgb was = Pixel(before, x, y);
      const auto it = expected.find({x, y});
      // Off the lines, and under the ant's own pixels, nothing changes.
      const QRgb want = it == expected.end() || was != WhiteRgb ? was : it->second;
      ASSERT_EQ(Pixel(board.image(), x, y), want) << x << "," << y;
    }
  }
  // Where Red stands, its body hides the crossing; the line shows again beyond its head.
  EXPECT_NE(Pixel(board.image(), turn.x(), turn.y()), blue);
  EXPECT_EQ(Pixel(board.image(), turn.x(), turn.y() - TrailCentre), blue);
}

TEST(Trails, PaintOnlyInsideTheAreaAndNeverOnWallsOrTheLounge) {
  TTrailBoard board;
  TTrails trails;
  // Along the start line, and a step that claims to go through the wall at (4, 37): the blocks
  // keep their grey and silver, and the lounge below stays as it was.
  trails[0].AddStep(2, 39, 3, 39);
  trails[0].AddStep(4, 38, 4, 37);
  const QImage before = board.image().copy();
  const QRect area(BlockOrigin(3), BlockOrigin(39), BlockPixels, BlockPixels + 15);
  DrawTrails(board.image(), trails, area);
  for (int y = 0; y < board.image().height(); ++y) {
    for (int x = 0; x < board.image().width(); ++x) {
      const bool run = area.contains(x, y) && y == Centre(3, 39).y() && x <= Centre(3, 39).x();
      ASSERT_EQ(Pixel(board.image(), x, y), run ? BlackRgb : Pixel(before, x, y)) << x << "," << y;
    }
  }
  DrawTrails(board.image(), trails, board.image().rect());
  for (int y = BlockOrigin(37); y < BlockOrigin(38); ++y) {
    for (int x = BlockOrigin(4); x < BlockOrigin(5); ++x) {
      ASSERT_EQ(Pixel(board.image(), x, y), Pixel(before, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(board.image().copy(0, GridPixels, BoardWidth, LoungeBottom - GridPixels),
            before.copy(0, GridPixels, BoardWidth, LoungeBottom - GridPixels));

  QImage argb = board.image().convertToFormat(QImage::Format_ARGB32);
  EXPECT_THROW(DrawTrails(argb, trails, argb.rect()), TRangeError);
  EXPECT_THROW(trails[1].AddStep(2, 2, 3, 3), TRangeError);
  EXPECT_THROW(trails[1].AddBlock(41, 2), TRangeError);
}

// The renderer draws what the live board shows: the same maze, sprites in their order, trails
// last, and keeps its clean board only for the maze it was made for.
TEST(SceneRenderer, DrawsTheSceneAsTheBoardPaintersDoAndFollowsAChangeOfMaze) {
  TTrailBoard board;
  TBoardScene scene;
  scene.sprites = {{BlockOrigin(3), BlockOrigin(38), RacerColors[2], TDirection::West},
                   {BlockOrigin(3), BlockOrigin(38), RacerColors[4], TDirection::North},
                   {ArrivalLeft(1), ArrivalTop, RacerColors[0], TDirection::North}};
  scene.trails = Paths();
  for (const TSpriteMark& m : scene.sprites) board.ants.DrawAnt(m.px, m.py, m.color, m.heading);
  TSceneRenderer renderer;
  EXPECT_EQ(renderer.Render(board.maze, scene, false), board.image());
  DrawTrails(board.image(), scene.trails, board.image().rect());
  EXPECT_EQ(renderer.Render(board.maze, scene, true), board.image());

  TTrailBoard other;
  other.maze.SetWall(20, 20);
  EXPECT_EQ(renderer.Render(other.maze, {}, true), other.image());
}

TEST(SpriteLedger, KeepsTheSpritesInViewInTheirOrderAndPassesEveryCallOn) {
  TRecordingAntPainter next;
  TSpriteLedger ledger(next);
  const TSpriteMark a{10, 380, RacerColors[0], TDirection::North};
  const TSpriteMark b{10, 380, RacerColors[1], TDirection::East};
  const TSpriteMark c{20, 380, RacerColors[2], TDirection::South};
  for (const TSpriteMark& m : {a, b, c}) ledger.DrawAnt(m.px, m.py, m.color, m.heading);
  EXPECT_EQ(ledger.Marks(), (std::vector<TSpriteMark>{a, b, c}));
  ledger.EraseCell(10, 380);  // both ants on that block leave the view
  EXPECT_EQ(ledger.Marks(), std::vector<TSpriteMark>{c});
  EXPECT_EQ(next.log,
            (std::vector<std::string>{"D 10,380 0", "D 10,380 1", "D 20,380 2", "E 10,380"}));
  EXPECT_THROW(ledger.EraseCell(15, 380), TRangeError);  // it would cut c in half
  ledger.Clear();
  EXPECT_TRUE(ledger.Marks().empty());
}

}  // namespace
}  // namespace skitterun
