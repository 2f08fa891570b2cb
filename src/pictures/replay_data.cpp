/*
 * Turns a recorded race into the JSON a page's player reads, and draws the pictures that player
 * copies. ReplayJson paints the maze once, then runs the record with a TReplayStream standing in
 * as both the painter and the observer, so sprite drawings and decisions land in one byte stream
 * in the order they happen. That stream and the list of canvas operations are deflated and written
 * as base64, while pictures go in as PNG data URIs. Sprites and texts are cut out of a full board
 * surface by DrawnPixels, which needs no knowledge of their shapes.
 */
#include "replay_data.h"

#include <QBuffer>
#include <QByteArray>
#include <map>
#include <vector>

#include "base/errors.h"
#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "draw/canvas_marks.h"
#include "runner/text_escaping.h"

namespace skitterun {

namespace {

// Each turn of the stream: what was drawn, in order, then a byte past any drawing's, then each
// slot's decision. Turn 0 is the placement.
enum TStreamByte : std::uint8_t { EraseOp = 0x20, TurnEnd = 0xFF };
// What a slot did in a turn, as the player counts it.
enum TDecisionCode : std::uint8_t {
  // Has to stay zero: a value-initialised codes_ then reads as nobody asked, which is what the
  // placement needs.
  NotAskedCode,
  LeftCode,
  RightCode,
  AdvanceCode,
  BumpCode,  // an advance while facing a wall: the turn is lost
  InvalidCode,
  ArrivalCode,
  FaultCode,
};

std::string Base64(const QByteArray& bytes) {
  const QByteArray text = bytes.toBase64();
  return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

// zlib's stream, as a browser's DecompressionStream("deflate") takes it.
std::string Deflated(const void* bytes, std::size_t size) {
  const QByteArray packed =
      qCompress(static_cast<const uchar*>(bytes), static_cast<qsizetype>(size), 9);
  // qCompress puts four bytes of uncompressed length before the zlib data, and a plain zlib reader
  // would reject them.
  return Base64(packed.mid(4));  // less qCompress's own length in front
}

// Records what the replayed race draws and decides, turn by turn.
class TReplayStream final : public TAntPainter, public TRaceObserver {
 public:
  // The operation byte holds slot and heading together: slot index 2 with heading 1 gives 2 * 4 +
  // 1 = 9. Six slots reach 23 at most, below EraseOp, so the kinds cannot collide.
  void DrawAnt(int px, int py, TColor color, TDirection heading) override {
    int slot = 0;
    while (slot < SlotCount && !(RacerColors[static_cast<std::size_t>(slot)] == color)) ++slot;
    if (slot == SlotCount || static_cast<int>(heading) > 3)
      throw TRangeError("Range check error: a sprite of no racer's colour or heading");
    Op(static_cast<std::uint8_t>(slot * 4 + static_cast<int>(heading)), px, py);
  }
  void EraseCell(int px, int py) override { Op(EraseOp, px, py); }

  void OnTurn() override { EndTurn(); }
  // An answer that is none of the three known ones stays InvalidCode. For an advance the wall is
  // tested first, so ArrivalCode is given only to an ant that had no wall ahead and is now
  // finished.
  void OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) override {
    TDecisionCode code = InvalidCode;
    if (answer == AnswerLeft) code = LeftCode;
    if (answer == AnswerRight) code = RightCode;
    if (answer == AnswerAdvance)
      code = facingWall ? BumpCode : ant.Finished ? ArrivalCode : AdvanceCode;
    codes_.at(static_cast<std::size_t>(slot - 1)) = code;
  }
  // Nothing to add here, since OnDecision already tells an arrival by ant.Finished.
  void OnArrival(int) override {}
  // Replaces whatever code the slot holds for the current turn.
  void OnFault(int slot, TBrainEntry, const std::string&) override {
    codes_.at(static_cast<std::size_t>(slot - 1)) = FaultCode;
  }

  // Closes one section of the stream. A reader must step through it by length, five bytes an
  // operation and SlotCount bytes after TurnEnd, because a coordinate byte may be 0xFF as well.
  void EndTurn() {
    bytes_.push_back(TurnEnd);
    bytes_.insert(bytes_.end(), codes_.begin(), codes_.end());
    // Without this reset, a slot not asked next turn would repeat its last decision.
    codes_.fill(NotAskedCode);
    ++turns_;
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::int32_t Turns() const { return turns_; }

 private:
  void Op(std::uint8_t kind, int px, int py) {
    if (px < 0 || py < 0 || px > 0xFFFF || py > 0xFFFF)
      throw TRangeError("Range check error: a sprite off the board image");
    // Coordinates go low byte first: 300 is written as 0x2C, 0x01. The check above keeps both
    // within 16 bits.
    bytes_.insert(bytes_.end(),
                  {kind, static_cast<std::uint8_t>(px), static_cast<std::uint8_t>(px >> 8),
                   static_cast<std::uint8_t>(py), static_cast<std::uint8_t>(py >> 8)});
  }

  std::vector<std::uint8_t> bytes_;
  std::array<std::uint8_t, SlotCount> codes_{};
  std::int32_t turns_ = 0;
};

// The pixels `draw` changes on a board image, as a picture of its own that is clear elsewhere:
// drawn on white and on black, a pixel that differs was not drawn.
template <typename TDraw>
QImage DrawnPixels(const QRect& area, const TDraw& draw) {
  // `draw` runs twice, on a fresh board each time, so it must draw the same thing both times.
  std::array<QImage, 2> boards;
  const std::array<QRgb, 2> grounds{qRgb(255, 255, 255), qRgb(0, 0, 0)};
  for (std::size_t i = 0; i < 2; ++i) {
    TImageSurface board(BoardWidth, BoardImageHeight, false);
    board.Pixels().fill(grounds[i]);
    draw(board);
    boards[i] = board.Pixels().copy(area);
  }
  QImage drawn(area.size(), QImage::Format_ARGB32);
  drawn.fill(Qt::transparent);
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb on = boards[0].pixel(x, y);
      // An untouched pixel reads white on one board and black on the other and stays clear; a
      // solid red one reads red on both and is kept, fully opaque. A half-transparent pixel would
      // differ too, and so be left out.
      if (on == boards[1].pixel(x, y)) drawn.setPixel(x, y, 0xFF000000u | on);
    }
  }
  return drawn;
}

// The block a text is written on for its picture, and the picture's margin around the three blocks
// a text may cover.
constexpr int TextBlockX = 20;
constexpr int TextBlockY = 20;
constexpr int TextMargin = BlockPixels;

QImage TextPicture(const std::string& text) {
  // With a margin of one block this is five blocks wide and three high, starting two blocks left
  // of the text's own block and one above it.
  const QRect area(BlockOrigin(TextBlockX) - BlockPixels - TextMargin,
                   BlockOrigin(TextBlockY) - TextMargin, 3 * BlockPixels + 2 * TextMargin,
                   BlockPixels + 2 * TextMargin);
  return DrawnPixels(area, [&](TImageSurface& board) {
    TCanvasPicture picture;
    picture.Apply(TCanvasOp{.kind = TCanvasOp::Write, .x = 0, .y = 0, .colour = 0, .text = text});
    DrawCanvasMarks(board.Pixels(), picture, TextBlockX, TextBlockY, board.Pixels().rect());
  });
}

// Past this many operations the canvas is sent as an empty list and canvasLeftOut is true.
constexpr std::size_t MostCanvasOps = 200000;

}  // namespace

std::string PngDataUri(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw TFileError("Cannot encode a picture as PNG");
  return "data:image/png;base64," + Base64(png);
}

std::string ReplayJson(const TRaceRecord& record, const std::string& source) {
  if (record.turns.size() > static_cast<std::size_t>(MostReplayTurns))
    throw TRecordError("Cannot replay race record \"" + source + "\" in a page: it has " +
                       std::to_string(record.turns.size()) + " turns, more than " +
                       std::to_string(MostReplayTurns));
  TMaze maze;
  maze.Replace(record.grid);
  TImageSurface mazeBox(BoardWidth, BoardImageHeight, false);
  TImageSurface live(BoardWidth, LiveSurfaceHeight, false);
  TBoardPainter(maze, mazeBox, live).RedrawMaze();

  TReplayStream stream;
  TRecordedRace replay(record, stream);
  replay.Race().SetObserver(&stream);
  replay.Run(source);
  // Closes the last section, which no further OnTurn will close.
  stream.EndTurn();

  // The placement has a section of its own, so a stream of 6 sections is a race of 5 turns.
  std::string json = "{\"race\":" + std::to_string(record.race) +
                     ",\"maze\":" + JsonString(record.maze) +
                     ",\"density\":" + std::to_string(record.density) +
                     ",\"turns\":" + std::to_string(stream.Turns() - 1) + ",\"names\":[";
  for (std::size_t i = 0; i < SlotCount; ++i) json += (i ? "," : "") + JsonString(record.names[i]);
  json += "],\"files\":[";
  for (std::size_t i = 0; i < SlotCount; ++i) json += (i ? "," : "") + JsonString(record.files[i]);
  json += "],\"faults\":[";
  for (std::size_t i = 0; i < record.faults.size(); ++i) {
    const TRecordedFault& fault = record.faults[i];
    json += std::string(i ? "," : "") + "{\"slot\":" + std::to_string(fault.slot) +
            ",\"turn\":" + std::to_string(fault.turn) +
            ",\"text\":" + JsonString(FaultLine(fault.entry, fault.turn, fault.reason)) + "}";
  }
  json += "],\"grid\":\"";
  // Row by row with x running fastest: block (x, y) is character (y - 1) * MazeSize + x - 1.
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) json += maze.Maze(x, y) ? '1' : '0';
  }
  json += "\",\"start\":[" + std::to_string(maze.StartX()) + "," + std::to_string(maze.StartY()) +
          "],\"exit\":[" + std::to_string(maze.ExitX()) + "," + std::to_string(maze.ExitY()) +
          "],\"board\":\"" + PngDataUri(mazeBox.Pixels()) + "\",\"stream\":\"" +
          Deflated(stream.Bytes().data(), stream.Bytes().size()) + "\"";

  // What the brains drew: each operation with its turn and slot, texts by number, as a JSON array
  // packed the way the stream is: brains that map their maze draw far more than the race moves.
  std::size_t ops = 0;
  // Log lines count towards the cap here, though the loop below leaves them out.
  for (const TRecordedCanvas& drawn : record.canvas) ops += drawn.ops.size();
  std::map<std::string, std::size_t> texts;
  std::string canvas = "[";
  if (ops <= MostCanvasOps) {
    for (const TRecordedCanvas& drawn : record.canvas) {
      for (const TCanvasOp& op : drawn.ops) {
        if (op.kind == TCanvasOp::Log) continue;
        long long text = -1;
        if (op.kind == TCanvasOp::Write && !op.text.empty()) {
          // A new text takes the next number and a known one keeps its own: "A", "B", "A" give 0,
          // 1, 0. A Write with empty text keeps -1, as it has no picture.
          text = static_cast<long long>(texts.emplace(op.text, texts.size()).first->second);
        }
        // The comma depends on what has been written, not on an index, because skipped log lines
        // may come first.
        canvas += std::string(canvas.size() == 1 ? "" : ",") + "[" + std::to_string(drawn.turn) +
                  "," + std::to_string(drawn.slot) + "," +
                  std::to_string(static_cast<int>(op.kind)) + "," + std::to_string(op.x) + "," +
                  std::to_string(op.y) + "," + std::to_string(op.colour & 0xFFFFFF) + "," +
                  std::to_string(text) + "]";
      }
    }
  }
  canvas += "]";
  json += ",\"canvasLeftOut\":" + std::string(ops > MostCanvasOps ? "true" : "false") +
          ",\"canvas\":\"" + Deflated(canvas.data(), canvas.size()) + "\",\"texts\":[";
  // The map is sorted by text, but the page looks pictures up by number, so the order is inverted
  // here. The pointers hold because `texts` no longer changes.
  std::vector<const std::string*> byNumber(texts.size());
  for (const auto& [text, number] : texts) byNumber[number] = &text;
  for (std::size_t i = 0; i < byNumber.size(); ++i)
    json += std::string(i ? "," : "") + "\"" + PngDataUri(TextPicture(*byNumber[i])) + "\"";
  return json + "]}";
}

// The nesting matches DrawAnt's operation byte: byte 9 is sprites[2][1], that is 9 / 4 and 9 % 4.
std::string PlayerAssetsJson() {
  std::string json = "{\"sprites\":[";
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    json += slot ? ",[" : "[";
    for (int heading = 0; heading < 4; ++heading) {
      const QImage sprite =
          DrawnPixels(QRect(0, 0, BlockPixels, BlockPixels), [&](TImageSurface& board) {
            TAntDrawer(board).DrawAnt(0, 0, RacerColors[slot], static_cast<TDirection>(heading));
          });
      json += std::string(heading ? "," : "") + "\"" + PngDataUri(sprite) + "\"";
    }
    json += "]";
  }
  return json + "]}";
}

}  // namespace skitterun
