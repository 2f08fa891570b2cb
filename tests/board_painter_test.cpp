#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/errors.h"
#include "maze/maze_generator.h"
#include "support/board.h"
#include "support/grids.h"

namespace skitterun {
namespace {

using namespace skitterun::test;  // pixels and colours of the test board

TEST(BoardSurfaces, StartWhiteAtTheirSizesWithOnlyTheLiveSurfaceShown) {
  TBoard board;
  EXPECT_FALSE(board.mazeBox.IsVisible());
  EXPECT_TRUE(board.live.IsVisible());
  EXPECT_FALSE(board.mazeBox.HasPixels());
  EXPECT_EQ(board.image().size(), QSize(BoardWidth, BoardImageHeight));
  EXPECT_EQ(board.live.Pixels().size(), QSize(BoardWidth, LiveSurfaceHeight));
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
        ASSERT_EQ(Pixel(*image, x, y), !in    ? WhiteRgb
                                       : ring ? GrayRgb
                                              : SilverRgb)
            << x << "," << y;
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
  TLogged mazeBox(BoardWidth, BoardImageHeight, "board", log);
  TLogged live(BoardWidth, LiveSurfaceHeight, "live", log);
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
  const int rows = LoungeBottom - ArrivalStripTop;
  EXPECT_TRUE(AllIn(image, ArrivalStrip, IsWhite));
  EXPECT_TRUE(AllIn(image, QRect(0, ArrivalStripTop, ArrivalStripLeft, rows), isRed));
  EXPECT_TRUE(AllIn(
      image, QRect(ArrivalStripRight, ArrivalStripTop, LoungeCaptionX - ArrivalStripRight, rows),
      isRed));                                                                 // up to the caption
  EXPECT_TRUE(AllIn(image, QRect(0, 0, BoardWidth, ArrivalStripTop), isRed));  // the grid kept
  // The caption: dark text pixels on white, from its corner, inside the strip.
  int dark = 0;
  for (int y = LoungeCaptionY; y < LoungeBottom; ++y)
    for (int x = LoungeCaptionX; x < BoardWidth; ++x) dark += qGray(image.pixel(x, y)) < 96;
  EXPECT_GT(dark, 40);
  EXPECT_EQ(Pixel(image, LoungeCaptionX, LoungeCaptionY), WhiteRgb);  // opaque white background
  EXPECT_TRUE(AllIn(image, QRect(LoungeCaptionX, LoungeCaptionY, 60, rows),
                    [](QRgb c) { return c != 0xFF0000; }));
  EXPECT_TRUE(AllIn(board.live.Pixels(), board.live.Pixels().rect(), IsWhite));
}

// The caption's black pixels in the rows from the lounge's top down.
std::set<std::pair<int, int>> CaptionInk(const QImage& image) {
  std::set<std::pair<int, int>> ink;
  for (int y = GridPixels; y < image.height(); ++y)
    for (int x = LoungeCaptionX; x < image.width(); ++x)
      if (Pixel(image, x, y) == BlackRgb) ink.insert({x, y});
  return ink;
}

TEST(DrawWinnersLounge, TheCaptionIsPureBlackOnWhiteAndWhole) {
  TBoard board;
  board.painter.DrawWinnersLounge();
  const QImage& image = board.image();
  const QRect lounge(0, GridPixels, BoardWidth, LoungeBottom - GridPixels);
  QPoint at;
  EXPECT_TRUE(AllIn(
      image, lounge, [](QRgb c) { return c == WhiteRgb || c == BlackRgb; }, &at))
      << at.x() << "," << at.y() << " is " << std::hex << Pixel(image, at.x(), at.y());
  const auto ink = CaptionInk(image);
  ASSERT_GT(ink.size(), 100u);
  int bottom = 0;
  for (auto [x, y] : ink) {
    EXPECT_GE(y, ArrivalStripTop) << x << "," << y;
    bottom = std::max(bottom, y);
  }
  EXPECT_EQ(bottom, LoungeBottom - 1);  // the descenders use the last row

  // On a taller image nothing can run off the bottom: the board's caption must be the same
  // letters, raised at most, so no descender was cut off.
  TImageSurface tall(BoardWidth, BoardImageHeight + 20, false);
  TImageSurface live(BoardWidth, LiveSurfaceHeight, true);
  TMaze maze;
  TBoardPainter(maze, tall, live).DrawWinnersLounge();
  const auto whole = CaptionInk(tall.Pixels());
  ASSERT_EQ(whole.size(), ink.size());
  const int raised = whole.begin()->second - ink.begin()->second;  // of each leftmost pixel
  EXPECT_GE(raised, 0);
  std::set<std::pair<int, int>> lowered;
  for (auto [x, y] : ink) lowered.insert({x, y + raised});
  EXPECT_EQ(lowered, whole);
}

// The board image is a fixed picture: its caption does not grow with the resolution an image
// claims, which follows the screen's.
TEST(DrawWinnersLounge, TheCaptionIsTheSameWhateverResolutionTheImageClaims) {
  TBoard plain;
  plain.painter.DrawWinnersLounge();
  for (int dpi : {72, 120, 192}) {
    TBoard board;
    board.image().setDotsPerMeterX(qRound(dpi / 0.0254));
    board.image().setDotsPerMeterY(qRound(dpi / 0.0254));
    board.painter.DrawWinnersLounge();
    EXPECT_TRUE(board.image() == plain.image()) << dpi << " dpi";
  }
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
    board.ants.DrawAnt(ArrivalLeft(i + 1), ArrivalTop, RacerColors[i], TDirection::North);
  }
  board.ants.DrawAnt(BlockOrigin(39), BlockOrigin(2), RacerColors[4], TDirection::West);
  board.painter.RedrawMaze();
  EXPECT_TRUE(board.mazeBox.IsVisible());
  EXPECT_FALSE(board.live.IsVisible());
  EXPECT_EQ(board.image(), fresh.image());
  EXPECT_TRUE(AllIn(board.image(), ArrivalStrip, IsWhite));
  const auto boardColour = [](QRgb c) { return c == WhiteRgb || c == GrayRgb || c == SilverRgb; };
  QPoint at;
  EXPECT_TRUE(AllIn(board.image(), QRect(0, 0, 380, 400), boardColour, &at))
      << at.x() << "," << at.y();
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
