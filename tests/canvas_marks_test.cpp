/*
 * Draws canvas pictures onto a white board image and checks which pixels change. Each test applies
 * operations to a TCanvasPicture first, then calls DrawCanvasMarks with the start block that the
 * operations are relative to and the area it may touch. WhiteBoard supplies both the image drawn
 * on and the one to compare with, and InkOf reduces one block to a count of pixels and a colour
 * check.
 */
#include "draw/canvas_marks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <limits>
#include <string>

#include "maze/consts.h"

namespace skitterun {
namespace {

// QImage::pixel returns an opaque alpha for an RGB32 image, so the colours compared here carry
// 0xFF on top: a mark given as 0x3366CC is expected as 0xFF3366CC.
constexpr QRgb White = 0xFFFFFFFF;

QImage WhiteBoard() {
  QImage board(MazeSize * BlockPixels, MazeSize * BlockPixels, QImage::Format_RGB32);
  board.fill(White);
  return board;
}

// The pixels of block (x, y) that are not white, and whether any is not `colour`.
struct TBlockInk {
  int inked = 0;
  bool other = false;
};
// Blocks count from 1 and pixels from 0, so block 5 covers the columns from 4 * BlockPixels up to,
// but not including, 5 * BlockPixels.
TBlockInk InkOf(const QImage& board, int x, int y, QRgb colour) {
  TBlockInk ink;
  for (int py = (y - 1) * BlockPixels; py < y * BlockPixels; ++py) {
    for (int px = (x - 1) * BlockPixels; px < x * BlockPixels; ++px) {
      const QRgb pixel = board.pixel(px, py);
      if (pixel == White) continue;
      ++ink.inked;
      ink.other = ink.other || pixel != colour;
    }
  }
  return ink;
}

// From start block (4, 39): the brain's (1, 2) is block (5, 37), East and North of it.
TEST(CanvasMarks, AMarkFillsItsBlockButTheRimATextIsBlackAndOffTheGridNothingIsDrawn) {
  const struct {
    const char* what;
    TCanvasOp op;
    int x, y;     // the block it lands on
    int inked;    // pixels: 0 for none, -1 for some
    QRgb colour;  // all of them
  } cases[] = {
      {"a mark",
       {TCanvasOp::Mark, 1, 2, 0x3366CC, {}},
       5,
       37,
       (BlockPixels - 4) * (BlockPixels - 4),
       0xFF3366CC},
      {"a text", {TCanvasOp::Write, 1, 2, 0, "7"}, 5, 37, -1, 0xFF000000},
      {"a mark West of the grid", {TCanvasOp::Mark, -4, 0, 0x3366CC, {}}, 0, 0, 0, 0},
      {"a mark below the start line", {TCanvasOp::Mark, 0, -2, 0x3366CC, {}}, 0, 0, 0, 0},
      {"a text far North", {TCanvasOp::Write, 0, 39, 0, "n"}, 0, 0, 0, 0},
      {"a mark at the ends of int",
       {TCanvasOp::Mark,
        std::numeric_limits<std::int32_t>::max(),
        std::numeric_limits<std::int32_t>::min(),
        0x3366CC,
        {}},
       0,
       0,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCanvasPicture picture;
    picture.Apply(c.op);
    QImage board = WhiteBoard();
    DrawCanvasMarks(board, picture, 4, 39, board.rect());
    if (c.inked == 0) {
      // Comparing whole images also catches ink that was clipped or wrapped into some other block.
      EXPECT_TRUE(board == WhiteBoard());
      continue;
    }
    const TBlockInk ink = InkOf(board, c.x, c.y, c.colour);
    if (c.inked > 0) {
      EXPECT_EQ(ink.inked, c.inked);
    } else {
      EXPECT_GT(ink.inked, 0);
    }
    EXPECT_FALSE(ink.other);
    // The rim stays the board's, so an ant on the block still shows at its edge.
    for (int i = 0; i < BlockPixels; ++i) {
      EXPECT_EQ(board.pixel((c.x - 1) * BlockPixels + i, (c.y - 1) * BlockPixels), White);
      EXPECT_EQ(board.pixel((c.x - 1) * BlockPixels, (c.y - 1) * BlockPixels + i), White);
    }
  }
}

TEST(CanvasMarks, OnlyTheAreaAskedForChanges) {
  TCanvasPicture picture;
  picture.Apply({TCanvasOp::Mark, 0, 0, 0x00FF00, {}});   // block (4, 39)
  picture.Apply({TCanvasOp::Mark, 10, 0, 0x00FF00, {}});  // block (14, 39)
  picture.Apply({TCanvasOp::Write, 10, 0, 0, "x"});
  QImage board = WhiteBoard();
  // Block (4, 39) only.
  const QRect area(3 * BlockPixels, 38 * BlockPixels, BlockPixels, BlockPixels);
  DrawCanvasMarks(board, picture, 4, 39, area);
  EXPECT_GT(InkOf(board, 4, 39, 0xFF00FF00).inked, 0);
  EXPECT_EQ(InkOf(board, 14, 39, 0xFF00FF00).inked, 0);
  // Putting white back over the area leaves only what was drawn outside it, which has to be
  // nothing. QRect's bottom() and right() are the last pixels inside, hence the <= in the loops.
  QImage outside = board;
  const QImage fresh = WhiteBoard();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) outside.setPixel(x, y, fresh.pixel(x, y));
  }
  EXPECT_TRUE(outside == fresh);
}

}  // namespace
}  // namespace skitterun
