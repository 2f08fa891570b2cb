#pragma once

// What the board shows over the maze at one moment, without pixels: the ant sprites still in view
// and each ant's trail. A replay rebuilds it for any turn; the board painters turn it into pixels.

#include <array>
#include <bitset>
#include <utility>
#include <vector>

#include "consts.h"
#include "painter.h"
#include "types.h"

namespace skitterun {

// The path of one ant: the blocks it has stood on and the steps it took between neighbouring
// blocks, as sets. Its picture depends on neither the order nor how often a step was taken.
class TTrail {
 public:
  void AddBlock(int x, int y);
  // A step between neighbouring blocks; both count as stood on. Raises TRangeError for blocks that
  // are not neighbours.
  void AddStep(int x0, int y0, int x1, int y1);

  bool HasBlock(int x, int y) const { return blocks_[Index(x, y)]; }
  // The step between (x, y) and (x + 1, y), and between (x, y) and (x, y + 1).
  bool HasStepEast(int x, int y) const { return east_[Index(x, y)]; }
  bool HasStepSouth(int x, int y) const { return south_[Index(x, y)]; }
  bool Empty() const { return blocks_.none(); }

  friend bool operator==(const TTrail&, const TTrail&) = default;

 private:
  static std::size_t Index(int x, int y);

  std::bitset<MazeSize * MazeSize> blocks_;
  std::bitset<MazeSize * MazeSize> east_;
  std::bitset<MazeSize * MazeSize> south_;
};

using TTrails = std::array<TTrail, SlotCount>;  // by slot - 1

// An ant sprite as drawn: its block's top-left pixel, colour and heading.
struct TSpriteMark {
  int px = 0;
  int py = 0;
  TColor color;
  TDirection heading{};
  friend bool operator==(const TSpriteMark&, const TSpriteMark&) = default;
};

// An ant painter that remembers which sprites are still in view, in the order they were drawn, and
// passes every call on. A blank removes exactly the sprites drawn at its own origin: the race
// draws and blanks whole blocks (and the lounge is only drawn into), so sprites never overlap
// partly. A blank that would cut a sprite in part raises TRangeError instead of drifting from the
// picture.
class TSpriteLedger final : public TAntPainter {
 public:
  explicit TSpriteLedger(TAntPainter& next = NullAntPainter()) : next_(&next) {}

  void DrawAnt(int px, int py, TColor color, TDirection heading) override;
  void EraseCell(int px, int py) override;

  // A new race on a clean board: nothing in view.
  void Clear() { marks_.clear(); }
  const std::vector<TSpriteMark>& Marks() const { return marks_; }
  void SetMarks(std::vector<TSpriteMark> marks) { marks_ = std::move(marks); }

 private:
  TAntPainter* next_;
  std::vector<TSpriteMark> marks_;
};

// The board at one moment, over its maze.
struct TBoardScene {
  std::vector<TSpriteMark> sprites;  // in the order they were drawn
  TTrails trails;
};

}  // namespace skitterun
