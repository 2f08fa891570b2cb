#include "master_solver.h"

#include <algorithm>
#include <string>

#include "errors.h"

namespace skitterun {

namespace {

constexpr int Cells = MazeSize * MazeSize;
using TCell = std::int16_t;

constexpr TCell CellOf(int x, int y) { return static_cast<TCell>((y - 1) * MazeSize + (x - 1)); }
constexpr int XOf(TCell c) { return c % MazeSize + 1; }
constexpr int YOf(TCell c) { return c / MazeSize + 1; }

bool IsInterior(int x, int y) { return x >= 2 && x <= MazeSize - 1 && y >= 2 && y <= MazeSize - 1; }

[[noreturn]] void BorderBreach(int x, int y) {
  throw TRangeError("Range check error: the search reached open border block (" +
                    std::to_string(x) + ", " + std::to_string(y) + ")");
}

// Breadth-first search from (x, y) with the exit-first semantics of PathExists. On success `path`
// receives a shortest chain of blocks from the start to the exit's neighbour (the exit excluded):
// the shorter the known path, the fewer random walls land on it.
bool ShortestPath(const TMaze& maze, int x, int y, std::array<bool, Cells>& path) {
  path.fill(false);
  if (maze.IsExit(x, y)) return true;
  if (maze.Maze(x, y)) return false;
  if (!IsInterior(x, y)) BorderBreach(x, y);

  std::array<TCell, Cells> parent;  // also the visited mark: -1 unvisited
  parent.fill(-1);
  std::array<TCell, Cells> queue;
  int head = 0;
  int tail = 0;
  const TCell start = CellOf(x, y);
  parent[start] = start;
  queue[tail++] = start;
  while (head < tail) {
    const TCell cell = queue[head++];
    for (const TDelta d : DirDelta) {
      const int nx = XOf(cell) + d.dx;
      const int ny = YOf(cell) + d.dy;
      if (maze.IsExit(nx, ny)) {
        for (TCell c = cell; c != start; c = parent[c]) path[c] = true;
        path[start] = true;
        return true;
      }
      if (maze.Maze(nx, ny)) continue;
      if (!IsInterior(nx, ny)) BorderBreach(nx, ny);
      const TCell next = CellOf(nx, ny);
      if (parent[next] >= 0) continue;
      parent[next] = cell;
      queue[tail++] = next;
    }
  }
  return false;
}

}  // namespace

// Depth-first with an explicit stack, going east and north first (pushed last, popped first): the
// exit lies up and to the right of the start, so most searches reach it without exploring much else.
bool PathExists(const TMaze& maze, int x, int y) {
  if (maze.IsExit(x, y)) return true;
  if (maze.Maze(x, y)) return false;
  if (!IsInterior(x, y)) BorderBreach(x, y);

  static constexpr std::array<TDelta, 4> Order{{{0, +1}, {-1, 0}, {0, -1}, {+1, 0}}};
  std::array<bool, Cells> visited{};
  std::array<TCell, Cells> stack;
  int top = 0;
  stack[top++] = CellOf(x, y);
  visited[CellOf(x, y)] = true;
  while (top > 0) {
    const TCell cell = stack[--top];
    for (const TDelta d : Order) {
      const int nx = XOf(cell) + d.dx;
      const int ny = YOf(cell) + d.dy;
      if (maze.IsExit(nx, ny)) return true;
      if (maze.Maze(nx, ny)) continue;
      if (!IsInterior(nx, ny)) BorderBreach(nx, ny);
      const TCell next = CellOf(nx, ny);
      if (visited[next]) continue;
      visited[next] = true;
      stack[top++] = next;
    }
  }
  return false;
}

std::optional<std::int32_t> FewestAdvances(const TMaze& maze, int x, int y) {
  if (maze.IsExit(x, y)) return 0;
  std::array<bool, Cells> path;
  if (!ShortestPath(maze, x, y, path)) return std::nullopt;
  // The path holds every block the ant leaves on its way, so one advance per block.
  return static_cast<std::int32_t>(std::count(path.begin(), path.end(), true));
}

bool TSearchTracker::PathExists() { return search_(*maze_, maze_->StartX(), maze_->StartY()); }

bool TIncrementalTracker::IsOpen(TCell cell) const {
  const int x = XOf(cell);
  const int y = YOf(cell);
  return maze_->IsExit(x, y) || !maze_->Maze(x, y);
}

TIncrementalTracker::TCell TIncrementalTracker::Find(TCell cell) {
  while (parent_[cell] != cell) {
    parent_[cell] = parent_[parent_[cell]];  // path halving
    cell = parent_[cell];
  }
  return cell;
}

void TIncrementalTracker::Unite(TCell a, TCell b) {
  a = Find(a);
  b = Find(b);
  if (a != b) parent_[std::max(a, b)] = std::min(a, b);
}

void TIncrementalTracker::UniteWithOpenNeighbours(TCell cell) {
  const int x = XOf(cell);
  const int y = YOf(cell);
  for (const TDelta d : DirDelta) {
    const int nx = x + d.dx;
    const int ny = y + d.dy;
    if (!TWallGrid::Contains(nx, ny)) continue;
    const TCell n = CellOf(nx, ny);
    if (IsOpen(n)) Unite(cell, n);
  }
}

void TIncrementalTracker::Begin(const TMaze& maze) {
  maze_ = &maze;
  growing_ = true;
  hasPath_ = false;
  cutCount_ = 0;
  for (TCell c = 0; c < Cells; ++c) parent_[c] = c;
  for (TCell c = 0; c < Cells; ++c) {
    if (IsOpen(c)) UniteWithOpenNeighbours(c);
  }
}

void TIncrementalTracker::Opened(int x, int y) {
  const TCell cell = CellOf(x, y);
  if (growing_) {
    UniteWithOpenNeighbours(cell);
  } else if (cut_[cell]) {
    cut_[cell] = false;
    --cutCount_;
  }
}

void TIncrementalTracker::Walled(int x, int y) {
  const TCell cell = CellOf(x, y);
  if (growing_) {
    // The union-find cannot take walls away; from here on the known path answers.
    growing_ = false;
    hasPath_ = false;
    return;
  }
  if (hasPath_ && onPath_[cell] && !cut_[cell]) {
    cut_[cell] = true;
    ++cutCount_;
  }
}

bool TIncrementalTracker::PathExists() {
  const int sx = maze_->StartX();
  const int sy = maze_->StartY();
  if (growing_) {
    if (maze_->IsExit(sx, sy)) return true;
    if (!IsOpen(CellOf(sx, sy))) return false;
    return Find(CellOf(sx, sy)) == Find(CellOf(maze_->ExitX(), maze_->ExitY()));
  }
  if (hasPath_ && cutCount_ == 0) return true;
  std::array<bool, Cells> path;
  if (!ShortestPath(*maze_, sx, sy, path)) return false;
  onPath_ = path;
  cut_.fill(false);
  cutCount_ = 0;
  hasPath_ = true;
  return true;
}

}  // namespace skitterun
