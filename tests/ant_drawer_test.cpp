/*
 * Checks how ants are drawn on the board image and erased from it, by drawing at chosen pixels and
 * reading the image back. A new TBoard starts white, so on an empty maze whatever is not white was
 * painted by the test. The last test draws over a generated maze instead and can save the scene.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "maze/consts.h"
#include "maze/maze_generator.h"
#include "support/board.h"

namespace skitterun {
namespace {

using namespace skitterun::test;  // pixels and colours of the test board

// Each heading: where its head is (a pixel it must paint), and the edge it must leave alone.
struct THeadingCase {
  TDirection heading;
  QPoint head;
  QRect untouched;  // relative to the block
};
// North and South must leave the rightmost column white, {9, 0, 1, 10}; East and West the bottom
// row, {0, 9, 10, 1}. The head pixel tells apart the two headings that share an edge.
const THeadingCase Headings[] = {
    {TDirection::North, {4, 1}, {9, 0, 1, 10}},
    {TDirection::East, {8, 4}, {0, 9, 10, 1}},
    {TDirection::South, {4, 8}, {9, 0, 1, 10}},
    {TDirection::West, {1, 4}, {0, 9, 10, 1}},
};

TEST(DrawAnt, EverySpriteStaysInItsBlockFacesItsHeadingAndErasesClean) {
  for (const THeadingCase& c : Headings) {
    TBoard board;
    const TColor maroon = RacerColors[1];
    const int px = 200;
    const int py = 200;
    board.ants.DrawAnt(px, py, maroon, c.heading);
    const QImage& image = board.image();
    int painted = 0;
    // Scans 5 pixels beyond the block on each side, 195 to 214, so that paint spilling over the
    // edge is caught.
    for (int y = py - 5; y < py + 15; ++y) {
      for (int x = px - 5; x < px + 15; ++x) {
        const QRgb p = Pixel(image, x, y);
        if (p == WhiteRgb) continue;
        ++painted;
        EXPECT_EQ(p, ToRgb(maroon));
        EXPECT_TRUE(QRect(px, py, 10, 10).contains(x, y)) << "outside at " << x << "," << y;
      }
    }
    // Without a least count, a sprite that drew nothing would pass the checks in the loop.
    EXPECT_GT(painted, 25) << static_cast<int>(c.heading);
    EXPECT_EQ(Pixel(image, px + c.head.x(), py + c.head.y()), ToRgb(maroon))
        << "head of " << static_cast<int>(c.heading);
    EXPECT_TRUE(AllIn(image, c.untouched.translated(px, py), IsWhite))
        << static_cast<int>(c.heading);

    // Looks at the whole image, so it also finds paint further out than the scan above reached.
    board.ants.EraseCell(px, py);
    EXPECT_TRUE(AllIn(image, image.rect(), IsWhite)) << static_cast<int>(c.heading);
  }
}

TEST(DrawAnt, AnUnknownHeadingDrawsNothing) {
  TBoard board;
  // The four headings are 0 to 3, so 4 is the first value past them.
  board.ants.DrawAnt(100, 100, RacerColors[3], static_cast<TDirection>(4));
  board.ants.DrawAnt(100, 100, RacerColors[3], static_cast<TDirection>(255));
  EXPECT_TRUE(AllIn(board.image(), board.image().rect(), IsWhite));
}

TEST(DrawAnt, TheSixthArrivalInTheLoungeLiesInsideTheStripBelowTheGrid) {
  TBoard board;
  // Arrival places count from 1, so SlotCount is the last one, while the colours count from 0.
  const QRect cell(ArrivalLeft(SlotCount), ArrivalTop, BlockPixels, BlockPixels);
  board.ants.DrawAnt(cell.x(), cell.y(), RacerColors[5], TDirection::North);
  const QImage& image = board.image();
  int painted = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (Pixel(image, x, y) == WhiteRgb) continue;
      ++painted;
      EXPECT_TRUE(cell.contains(x, y) && ArrivalStrip.contains(x, y)) << x << "," << y;
    }
  }
  EXPECT_GT(painted, 25);
}

TEST(EraseCell, BlanksTheWholeBlockAndNothingOutsideTheImage) {
  TBoard board;
  board.ants.DrawAnt(50, 50, RacerColors[0], TDirection::South);
  board.ants.DrawAnt(50, 50, RacerColors[4], TDirection::East);  // two ants on one block
  board.ants.DrawAnt(60, 50, RacerColors[2], TDirection::West);
  board.ants.EraseCell(50, 50);
  EXPECT_TRUE(AllIn(board.image(), QRect(50, 50, 10, 10), IsWhite));
  EXPECT_FALSE(AllIn(board.image(), QRect(60, 50, 10, 10), IsWhite));  // the neighbour stays

  // QImage shares its pixels until one side is written to, so this keeps the state before the
  // calls below.
  const QImage before = board.image();
  // This block ends at pixel -1 and the next starts just past the far corner, so neither touches
  // the image.
  board.ants.EraseCell(-10, -10);
  board.ants.EraseCell(BoardWidth, BoardImageHeight);
  EXPECT_EQ(board.image(), before);
  board.image().fill(Qt::black);
  board.ants.EraseCell(395, 410);  // clipped to the corner's 5 x 5 pixels
  EXPECT_TRUE(AllIn(board.image(), QRect(395, 410, 5, 5), IsWhite));
  // The pixel just left of the erased corner is still black.
  EXPECT_EQ(Pixel(board.image(), 394, 410), 0u);
}

// The picture a person looks at: a generated maze, the six ants at the start line and one ant of
// each heading in the lounge. Set SKITTERUN_SNAPSHOT to a .png path to keep it.
TEST(DrawAnt, StartLineAndLoungeScene) {
  TBoard board;
  TRandom random;
  GenerateMaze(board.maze, random, 19, 2026);
  board.painter.DrawExitMarker();
  for (int slot = 0; slot < 6; ++slot) {
    board.ants.DrawAnt(BlockOrigin(2 + slot), BlockOrigin(39), RacerColors[slot],
                       TDirection::North);
  }
  for (int h = 0; h < 4; ++h) {
    board.ants.DrawAnt(ArrivalLeft(h + 1), ArrivalTop, RacerColors[h + 1],
                       static_cast<TDirection>(h));
  }
  for (int slot = 0; slot < 6; ++slot) {
    // The head of a North ant is at (4, 1) in its block, as in Headings.
    const QPoint head(BlockOrigin(2 + slot) + 4, BlockOrigin(39) + 1);
    EXPECT_EQ(Pixel(board.image(), head.x(), head.y()), ToRgb(RacerColors[slot]));
  }
  if (const char* path = std::getenv("SKITTERUN_SNAPSHOT")) {
    EXPECT_TRUE(board.image().save(path)) << path;
  }
}

}  // namespace
}  // namespace skitterun
