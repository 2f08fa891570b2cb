#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "consts.h"
#include "painter.h"
#include "types.h"

namespace skitterun {

[[noreturn]] void RaiseOutsideMaze(int x, int y);

// Raises TRangeError unless (x, y) is a block of the grid.
inline void CheckBlock(int x, int y) {
  if (x < 1 || x > MazeSize || y < 1 || y > MazeSize) [[unlikely]]
    RaiseOutsideMaze(x, y);
}

// 40 x 40 wall flags indexed (x, y), both 1-based. An index outside 1..40 raises TRangeError.
class TWallGrid {
 public:
  bool operator()(int x, int y) const { return cells_[Index(x, y)]; }
  void Set(int x, int y, bool wall) { cells_[Index(x, y)] = wall; }
  void Fill(bool wall) { cells_.fill(wall); }

  static bool Contains(int x, int y) { return x >= 1 && x <= MazeSize && y >= 1 && y <= MazeSize; }

  // All flags row by row, block (x, y) at (y - 1) * MazeSize + (x - 1): for copying whole grids.
  const std::array<bool, MazeSize * MazeSize>& Flags() const { return cells_; }

  friend bool operator==(const TWallGrid&, const TWallGrid&) = default;

 private:
  static std::size_t Index(int x, int y) {
    CheckBlock(x, y);
    return static_cast<std::size_t>(y - 1) * MazeSize + static_cast<std::size_t>(x - 1);
  }

  std::array<bool, MazeSize * MazeSize> cells_{};
};

// The maze: the wall grid with its start and exit. Changes go through SetWall and ClearBlock, which
// repaint the block at once, or through Replace, which paints nothing (a load repaints the whole
// board afterwards).
class TMaze {
 public:
  explicit TMaze(TMazePainter& painter = NullPainter()) { SetPainter(painter); }

  // Whether block (x, y) is a wall.
  bool Maze(int x, int y) const { return grid_(x, y); }
  const TWallGrid& Grid() const { return grid_; }

  std::int32_t StartX() const { return startX_; }
  std::int32_t StartY() const { return startY_; }
  std::int32_t ExitX() const { return exitX_; }
  std::int32_t ExitY() const { return exitY_; }
  bool IsExit(int x, int y) const { return x == exitX_ && y == exitY_; }

  // Inline: a generation makes thousands of edits.
  void SetWall(int x, int y) {
    grid_.Set(x, y, true);
    if (paints_) painter_->PaintBlock(x, y, true);
  }
  void ClearBlock(int x, int y) {
    grid_.Set(x, y, false);
    if (paints_) painter_->PaintBlock(x, y, false);
  }

  // Every block a wall, painted row by row as SetWall would.
  void WallAll();

  // Both maze-producing commands put start and exit at the fixed landmarks.
  void SetLandmarks();
  // Takes a whole grid (a loaded maze) and sets the landmarks; paints nothing.
  void Replace(const TWallGrid& grid);

  TMazePainter& Painter() const { return *painter_; }
  void SetPainter(TMazePainter& painter) {
    painter_ = &painter;
    paints_ = painter_ != &NullPainter();
  }

 private:
  TWallGrid grid_;
  std::int32_t startX_ = 0;
  std::int32_t startY_ = 0;
  std::int32_t exitX_ = 0;
  std::int32_t exitY_ = 0;
  TMazePainter* painter_;
  // Headless mazes skip the call: the generator edits thousands of blocks a maze.
  bool paints_;
};

// The rule every maze keeps: the border walled but for the exit, the start line open. What row
// `y` of `grid` breaks of it ("block 21 is open, but the maze's border is wall"); none if nothing.
std::optional<std::string> BorderFault(const TWallGrid& grid, int y);

}  // namespace skitterun
