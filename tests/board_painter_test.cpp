#include <gtest/gtest.h>

#include "maze/errors.h"
#include "maze/maze_generator.h"
#include "support/board.h"
#include "support/grids.h"

namespace skitterun {
namespace {


using namespace skitterun::testing;  // pixels and colours of the test board

TEST(BoardSurfaces, StartWhiteAtTheirSizesWithOnlyTheLiveSurfaceShown) {
  TBoard board;
  EXPECT_FALSE(board.mazeBox.IsVisible());
  EXPECT_TRUE(board.live.IsVisible());
  EXPECT_FALSE(board.mazeBox.HasPixels());
  EXPECT_EQ(board.image().size(), QSize(400, 415));
  EXPECT_EQ(board.live.Pixels().size(), QSize(400, 400));
  EXPECT_TRUE(AllIn(board.image(), board.image().rect(), IsWhite));

  board.painter.ShowBoardImage();
  EXPECT_TRUE(board.mazeBox.IsVisible());
  EXPECT_FALSE(board.live.IsVisible());
  board.painter.ShowLiveSurface();
  EXPECT_FALSE(board.mazeBox.IsVisible());
  EXPECT_TRUE(board.live.IsVisible());
}

TEST(PaintBlock, WallIsAGrayRingAroundSilverAndOpenIsWhiteOnBothSurfaces) {
  TBoard board;
  board.maze.SetWall(1, 1);
  for (QImage* image : {&board.image(), &board.live.Pixels()}) {
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool in = x <= 9 && y <= 9;
        const bool ring = in && (x == 0 || x == 9 || y == 0 || y == 9);
        ASSERT_EQ(Pixel(*image, x, y), !in ? WhiteRgb : ring ? GrayRgb : SilverRgb) << x << "," << y;
      }
    }
  }
  // An open block is all white, also over a wall and an ant drawn there.
  board.maze.SetWall(5, 5);
  board.ants.DrawAnt(40, 40, RacerColors[2], TDirection::East);
  board.maze.ClearBlock(5, 5);
  EXPECT_TRUE(AllIn(board.image(), QRect(40, 40, 10, 10), IsWhite));
  EXPECT_TRUE(AllIn(board.live.Pixels(), QRect(40, 40, 10, 10), IsWhite));
  EXPECT_THROW(board.painter.PaintBlock(41, 1, true), TRangeError);
}

// The board image must be painted before the live surface, which is on screen at once.
TEST(PaintBlock, PaintsTheBoardImageFirst) {
  struct TLogged : TImageSurface {
    TLogged(int w, int h, std::string name, std::vector<std::string>& log)
        : TImageSurface(w, h, true), name_(std::move(name)), log_(log) {}
    void Flush(const QRect&) override { log_.push_back(name_); }
    std::string name_;
    std::vector<std::string>& log_;
  };
  std::vector<std::string> log;
  TLogged mazeBox(400, 415, "board", log);
  TLogged live(400, 400, "live", log);
  TMaze maze;
  TBoardPainter painter(maze, mazeBox, live);
  painter.PaintBlock(3, 4, true);
  painter.PaintBlock(3, 4, false);
  EXPECT_EQ(log, (std::vector<std::string>{"board", "live", "board", "live"}));
}

TEST(DrawExitMarker, IsADotOnePixelInsideTheExitBlock) {
  TBoard board;
  board.maze.SetLandmarks();
  board.painter.DrawExitMarker();
  const QImage& image = board.image();
  const QRect block(380, 0, 10, 10);
  EXPECT_TRUE(AllIn(image, QRect(380, 0, 10, 1), IsWhite));
  EXPECT_TRUE(AllIn(image, QRect(380, 9, 10, 1), IsWhite));
  EXPECT_TRUE(AllIn(image, QRect(380, 0, 1, 10), IsWhite));
  EXPECT_TRUE(AllIn(image, QRect(389, 0, 1, 10), IsWhite));
  EXPECT_EQ(Pixel(image, 385, 5), BlackRgb);
  EXPECT_EQ(Pixel(image, 381, 5), BlackRgb);  // reaches the box's sides
  EXPECT_EQ(Pixel(image, 388, 4), BlackRgb);
  EXPECT_TRUE(AllIn(image, QRect(370, 0, 10, 20), IsWhite));  // nothing outside the block
  EXPECT_TRUE(AllIn(board.live.Pixels(), board.live.Pixels().rect(), IsWhite));  // board image only
}

TEST(DrawWinnersLounge, BlanksOnlyTheArrivalStripAndWritesItsCaptionToTheRight) {
  TBoard board;
  board.image().fill(Qt::red);
  board.painter.DrawWinnersLounge();
  const QImage& image = board.image();
  const auto isRed = [](QRgb c) { return c == 0xFF0000; };
  EXPECT_TRUE(AllIn(image, QRect(5, 402, 70, 13), IsWhite));      // columns 5..74, rows 402..414
  EXPECT_TRUE(AllIn(image, QRect(0, 402, 5, 13), isRed));          // columns 0..4 kept
  EXPECT_TRUE(AllIn(image, QRect(75, 402, 5, 13), isRed));         // 75..79 kept
  EXPECT_TRUE(AllIn(image, QRect(0, 0, 400, 402), isRed));         // the grid kept
  // The caption: dark text pixels on white, starting at (80, 402), inside the strip.
  int dark = 0;
  for (int y = 402; y < 415; ++y)
    for (int x = 80; x < 400; ++x) dark += qGray(image.pixel(x, y)) < 96;
  EXPECT_GT(dark, 40);
  EXPECT_EQ(Pixel(image, 80, 402), WhiteRgb);  // opaque white background
  EXPECT_TRUE(AllIn(image, QRect(80, 402, 60, 13), [](QRgb c) { return c != 0xFF0000; }));
  EXPECT_TRUE(AllIn(board.live.Pixels(), board.live.Pixels().rect(), IsWhite));
}

TEST(RedrawMaze, PaintsOverTheRaceAndEmptiesTheLounge) {
  TBoard board;
  TRandom random;
  GenerateMaze(board.maze, random, 19, 21);
  TBoard fresh;
  fresh.maze.Replace(board.maze.Grid());
  fresh.painter.RedrawMaze();

  // A race's leftovers: ants on the start line, on the corridor and in the lounge.
  for (int i = 0; i < 6; ++i) {
    board.ants.DrawAnt(BlockOrigin(2 + i), BlockOrigin(39), RacerColors[i], TDirection::North);
    board.ants.DrawAnt((i + 1) * 10, 404, RacerColors[i], TDirection::North);
  }
  board.ants.DrawAnt(BlockOrigin(39), BlockOrigin(2), RacerColors[4], TDirection::West);
  board.painter.RedrawMaze();
  EXPECT_TRUE(board.mazeBox.IsVisible());
  EXPECT_FALSE(board.live.IsVisible());
  EXPECT_EQ(board.image(), fresh.image());
  EXPECT_TRUE(AllIn(board.image(), QRect(5, 402, 70, 13), IsWhite));
  const auto boardColour = [](QRgb c) { return c == WhiteRgb || c == GrayRgb || c == SilverRgb; };
  QPoint at;
  EXPECT_TRUE(AllIn(board.image(), QRect(0, 0, 380, 400), boardColour, &at)) << at.x() << "," << at.y();
}

TEST(GenerateMaze, LeavesOnTheBoardImageWhatARedrawPaintsApartFromTheExitMarker) {
  TBoard board;
  TRandom random;
  GenerateMaze(board.maze, random, 19, 4242);
  EXPECT_TRUE(board.mazeBox.IsVisible());
  EXPECT_FALSE(board.live.IsVisible());

  TBoard fresh;
  fresh.maze.Replace(board.maze.Grid());
  fresh.painter.RedrawMaze();
  QImage generated = board.image();
  QImage redrawn = fresh.image();
  // Take the exit block out of the comparison: generation leaves the marker to the command.
  for (QImage* image : {&generated, &redrawn}) {
    for (int y = 0; y < 10; ++y)
      for (int x = 380; x < 390; ++x) image->setPixel(x, y, qRgb(1, 2, 3));
  }
  EXPECT_EQ(generated, redrawn);
  EXPECT_EQ(board.live.Pixels(), board.image().copy(0, 0, 400, 400));
}

}  // namespace
}  // namespace skitterun
