// The player's data: pictures that are the painters' own pixels, and each turn's drawing as the
// race drew it.
#include "pictures/replay_data.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "draw/ant_drawer.h"
#include "draw/canvas_marks.h"
#include "runner/json.h"
#include "runner/runner_support.h"

namespace skitterun {
namespace {

using namespace test;

QImage Picture(const std::string& uri) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(uri.starts_with(prefix));
  return QImage::fromData(
             QByteArray::fromBase64(QByteArray::fromStdString(uri.substr(prefix.size()))), "PNG")
      .convertToFormat(QImage::Format_ARGB32);
}

// The picture laid on a board of one colour at (left, top), as the player lays it: only its
// opaque pixels.
QImage Laid(const QImage& picture, QRgb ground, int left, int top) {
  QImage board(BoardWidth, BoardImageHeight, QImage::Format_RGB32);
  board.fill(ground);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb p = picture.pixel(x, y);
      EXPECT_TRUE(qAlpha(p) == 0 || qAlpha(p) == 255);
      if (qAlpha(p) == 255 && board.rect().contains(left + x, top + y))
        board.setPixel(left + x, top + y, p);
    }
  }
  return board;
}

TEST(ReplayData, EverySpriteIsTheDrawersOwnPixelsOverAnyGround) {
  const TJson assets = ParseJson(PlayerAssetsJson());
  const auto& sprites = assets.At("sprites").Items();
  ASSERT_EQ(sprites.size(), SlotCount);
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    ASSERT_EQ(sprites[slot].Items().size(), 4u);
    for (int heading = 0; heading < 4; ++heading) {
      const QImage sprite =
          Picture(sprites[slot].Items()[static_cast<std::size_t>(heading)].String());
      EXPECT_EQ(sprite.size(), QSize(BlockPixels, BlockPixels));
      for (const QRgb ground : {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(192, 192, 192)}) {
        TImageSurface board(BoardWidth, BoardImageHeight, false);
        board.Pixels().fill(ground);
        TAntDrawer(board).DrawAnt(120, 230, RacerColors[slot], static_cast<TDirection>(heading));
        EXPECT_EQ(Laid(sprite, ground, 120, 230), board.Pixels()) << slot << " " << heading;
      }
    }
  }
}

// Three turns on the open field: all turn right, all advance, then slot 1 advances and the rest
// turn left; slot 1 marks its start block and writes beside it while placed.
TRaceRecord ThreeTurns() {
  TRaceRecord record;
  record.race = 7;
  record.maze = "open <field>";
  record.grid = OpenField();
  for (int slot = 1; slot <= SlotCount; ++slot) {
    record.files[static_cast<std::size_t>(slot - 1)] = BrainFileName(slot);
    record.names[static_cast<std::size_t>(slot - 1)] = "Ant " + std::to_string(slot);
  }
  const auto turn = [](const char* answers) {
    TRecordedTurn t{};
    for (std::size_t i = 0; i < SlotCount; ++i) t[i] = static_cast<std::int16_t>(answers[i]);
    return t;
  };
  record.turns = {turn("RRRRRR"), turn("AAAAAA"), turn("ALLLLL")};
  record.canvas = {
      {0, 1, {{TCanvasOp::Mark, 0, 0, 0x00FF00, {}}, {TCanvasOp::Write, 1, 0, 0, "hi"}}}};
  return record;
}

TEST(ReplayData, EachTurnHoldsWhatTheRaceDrewAndEachSlotsDecision) {
  const TJson replay = ParseJson(ReplayJson(ThreeTurns(), "three turns"));
  EXPECT_EQ(replay.At("race").UInt(), 7u);
  EXPECT_EQ(replay.At("maze").String(), "open <field>");
  EXPECT_EQ(replay.At("turns").UInt(), 3u);
  EXPECT_EQ(replay.At("names").Items()[5].String(), "Ant 6");
  EXPECT_EQ(replay.At("grid").String().size(), std::size_t{MazeSize * MazeSize});
  // zlib's stream, which qUncompress takes after the length it expects in front.
  const QByteArray packed =
      QByteArray::fromBase64(QByteArray::fromStdString(replay.At("stream").String()));
  const QByteArray bytes = qUncompress(QByteArray("\x00\x10\x00\x00", 4) + packed);
  std::vector<std::vector<int>> turns(1);
  std::vector<std::vector<int>> codes;
  for (qsizetype at = 0; at < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte == 0xFF) {
      codes.emplace_back(bytes.begin() + at + 1, bytes.begin() + at + 1 + SlotCount);
      turns.emplace_back();
      at += 1 + SlotCount;
      continue;
    }
    const int px =
        static_cast<std::uint8_t>(bytes[at + 1]) | static_cast<std::uint8_t>(bytes[at + 2]) << 8;
    const int py =
        static_cast<std::uint8_t>(bytes[at + 3]) | static_cast<std::uint8_t>(bytes[at + 4]) << 8;
    turns.back().insert(turns.back().end(), {byte, px, py});
    at += 5;
  }
  turns.pop_back();
  ASSERT_EQ(turns.size(), 4u);
  // Placed on the start line heading North, slot by slot.
  std::vector<int> placed;
  for (int s = 0; s < SlotCount; ++s) placed.insert(placed.end(), {s * 4, (1 + s) * 10, 380});
  EXPECT_EQ(turns[0], placed);
  // Turning right: each block blanked and its ant drawn heading East.
  EXPECT_EQ((std::vector<int>(turns[1].begin(), turns[1].begin() + 6)),
            (std::vector<int>{0x20, 10, 380, 1, 10, 380}));
  // Slot 1 advances east onto slot 2's block, which it blanks; slot 2 then leaves it.
  EXPECT_EQ((std::vector<int>(turns[2].begin(), turns[2].begin() + 6)),
            (std::vector<int>{0x20, 10, 380, 1, 20, 380}));
  EXPECT_EQ(codes[0], (std::vector<int>(SlotCount, 0)));
  EXPECT_EQ(codes[1], (std::vector<int>(SlotCount, 2)));
  EXPECT_EQ(codes[2], (std::vector<int>(SlotCount, 3)));
  EXPECT_EQ(codes[3], (std::vector<int>{3, 1, 1, 1, 1, 1}));

  // The text as the canvas draws it, over its block and the two beside it.
  ASSERT_EQ(replay.At("texts").Items().size(), 1u);
  const QImage text = Picture(replay.At("texts").Items()[0].String());
  TCanvasPicture picture;
  picture.Apply({TCanvasOp::Write, 0, 0, 0, "hi"});
  QImage board(BoardWidth, BoardImageHeight, QImage::Format_RGB32);
  board.fill(Qt::white);
  DrawCanvasMarks(board, picture, 12, 30, board.rect());
  EXPECT_EQ(Laid(text, qRgb(255, 255, 255), BlockOrigin(12) - 2 * BlockPixels,
                 BlockOrigin(30) - BlockPixels),
            board);
  EXPECT_FALSE(replay.At("canvasLeftOut").Bool());
}

TEST(ReplayData, ARaceTooLongForAPageIsRefused) {
  TRaceRecord record = ThreeTurns();
  record.turns.resize(static_cast<std::size_t>(MostReplayTurns) + 1);
  EXPECT_THROW(ReplayJson(record, "long"), TRecordError);
}

}  // namespace
}  // namespace skitterun
