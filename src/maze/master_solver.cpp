#include "master_solver.h"

#include <algorithm>
#include <string>

#include "base/errors.h"

namespace skitterun {

namespace {

constexpr int Cells = MazeSize * MazeSize;
using TCell = std::int16_t;

constexpr TCell CellOf(int x, int y) {
  return static_cast<TCell>((y - 1) * MazeSize + (x - 1));
}
constexpr int XOf(TCell c) {
  return c % MazeSize + 1;
}
constexpr int YOf(TCell c) {
  return c / MazeSize + 1;
}

bool IsInterior(int x, int y) {
  return x >= 2 && x <= MazeSize - 1 && y >= 2 && y <= MazeSize - 1;
}

[[noreturn]] void BorderBreach(int x, int y) {
  throw TRangeError("Range check error: the search reached open border block (" +
                    std::to_string(x) + ", " + std::to_string(y) + ")");
}

// Breadth-first search from (x, y) with the exit-first semantics of PathExists. On success `path`
// receives a shortest chain of blocks from the start to the exit's neighbour (the exit excluded).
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
// exit lies up and to the right of the start, so most searches reach it without exploring much
// else.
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

void TExitDistances::RingWalls(const TMaze& maze, TRingedWalls& walls) {
  walls.fill(true);
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x)
      walls[static_cast<std::size_t>(RingedIndex(x, y))] = maze.Maze(x, y);
  }
}

TExitDistances::TExitDistances(const TMaze& maze) {
  TRingedWalls walls;
  RingWalls(maze, walls);
  CheckBlock(maze.ExitX(), maze.ExitY());
  distance_.fill(-1);
  std::array<std::int16_t, Side * Side> queue;
  std::size_t head = 0;
  std::size_t tail = 0;
  const int exit = RingedIndex(maze.ExitX(), maze.ExitY());
  distance_[static_cast<std::size_t>(exit)] = 0;
  queue[tail++] = static_cast<std::int16_t>(exit);
  constexpr std::array<int, 4> Step{-Side, 1, Side, -1};
  while (head < tail) {
    const int at = queue[head++];
    const auto next = static_cast<std::int16_t>(distance_[static_cast<std::size_t>(at)] + 1);
    for (const int step : Step) {
      // The ring keeps every step inside; the exit, on the border, has the ring beyond it. Without
      // a branch: whether a block is open and new is as good as random to a predictor.
      const auto to = static_cast<std::size_t>(at + step);
      const bool fresh = !walls.at(to) & (distance_[to] < 0);
      distance_[to] = fresh ? next : distance_[to];
      queue.at(tail) = static_cast<std::int16_t>(to);
      tail += fresh;
    }
  }
}

std::optional<std::int32_t> TExitDistances::From(int x, int y) const {
  CheckBlock(x, y);
  const std::int16_t steps = Ringed(RingedIndex(x, y));
  if (steps < 0) return std::nullopt;
  return steps;
}

bool TSearchTracker::PathExists() {
  return search_(*maze_, maze_->StartX(), maze_->StartY());
}

namespace {

// One block's step in the row-major grid, per heading. Only interior blocks are ever expanded, so
// a step from one always stays inside the grid.
constexpr std::array<int, 4> Steps{-MazeSize, +1, +MazeSize, -1};
// The same, ordered so that a stack pops east first, then north.
constexpr std::array<int, 4> TowardsExit{+MazeSize, -1, -MazeSize, +1};

}  // namespace

// Whether a neighbour is open, and which root wins, go either way about half the time while
// carving: the open neighbours are gathered and the roots linked without branching on either.
void TIncrementalTracker::Join(int cell) {
  std::array<int, 4> open;
  int count = 0;
  if (kind_[cell] == Open) {
    for (const int step : Steps) {
      open[count] = cell + step;
      count += kind_[cell + step] != Wall;
    }
  } else {
    // The exit or an open border block: its neighbours may lie outside the grid.
    for (const TDelta d : DirDelta) {
      const int nx = XOf(static_cast<TCell>(cell)) + d.dx;
      const int ny = YOf(static_cast<TCell>(cell)) + d.dy;
      if (TWallGrid::Contains(nx, ny) && kind_[CellOf(nx, ny)] != Wall)
        open[count++] = CellOf(nx, ny);
    }
  }
  TCell root = Find(static_cast<TCell>(cell));
  bool joined = false;
  for (int i = 0; i < count; ++i) {
    // The larger tree takes the smaller, so every Find stays a step or two long; masks rather
    // than choices keep it free of branches. Linking a root to itself changes nothing.
    const TCell other = Find(static_cast<TCell>(open[i]));
    const int apart = other != root;
    const int keep = -static_cast<int>(size_[root] >= size_[other]);
    const int big = other ^ ((root ^ other) & keep);
    const int small = root ^ other ^ big;
    parent_[small] = static_cast<TCell>(big);
    size_[big] = static_cast<TCell>(size_[big] + (size_[small] & -apart));
    joined |= apart != 0;
    root = static_cast<TCell>(big);
  }
  joined_ |= joined;
}

void TIncrementalTracker::Begin(const TMaze& maze) {
  CheckBlock(maze.StartX(), maze.StartY());
  CheckBlock(maze.ExitX(), maze.ExitY());
  start_ = CellOf(maze.StartX(), maze.StartY());
  exit_ = CellOf(maze.ExitX(), maze.ExitY());
  const auto& walls = maze.Grid().Flags();
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) {
      const int c = CellIndex(x, y);
      kind_[c] = walls[static_cast<std::size_t>(c)] ? Wall
                 : IsInteriorBlock(x, y)            ? Open
                                                    : OpenBorder;
    }
  }
  kind_[exit_] = Exit;  // reached whatever its block holds, never passed through
  static constexpr std::array<std::uint16_t, 4> MarkOf{0, WallMark, ExitMark, BorderMark};
  for (int c = 0; c < Cells; ++c) stamp_[c] = MarkOf[kind_[c]];
  lastStamp_ = 0;
  growing_ = true;
  joined_ = true;
  hasPath_ = false;
  ForgetBridges();
  provenCut_ = -1;
  pathLength_ = 0;
  place_.fill(-1);
  cutCount_ = 0;
  for (int c = 0; c < Cells; ++c) parent_[c] = static_cast<TCell>(c);
  size_.fill(1);
  for (int c = 0; c < Cells; ++c) {
    if (kind_[c] != Wall) Join(c);
  }
}

void TIncrementalTracker::ForgetBridges() {
  if (bridgeMark_ == UINT16_MAX) {
    bridge_.fill(0);
    bridgeMark_ = 0;
  }
  ++bridgeMark_;
}

std::vector<std::pair<int, int>> TIncrementalTracker::KnownPath() const {
  std::vector<std::pair<int, int>> blocks;
  if (growing_ || !hasPath_) return blocks;
  for (int i = 0; i < pathLength_; ++i) blocks.emplace_back(XOf(path_[i]), YOf(path_[i]));
  return blocks;
}

bool TIncrementalTracker::Mend() {
  // One cut, and the last wall placed made it: the rest of the path still holds.
  if (hasPath_ && cutCount_ == 1 && kind_[lastCut_] == Wall) {
    if (bridge_[lastCut_] == bridgeMark_) {
      provenCut_ = lastCut_;
      return false;
    }
    switch (Repair(place_[lastCut_])) {
      case TRepair::Mended:
        return true;
      case TRepair::Cut:
        provenCut_ = lastCut_;
        return false;
      case TRepair::Unsure:
        break;
    }
  }
  return Search();
}

std::uint16_t TIncrementalTracker::NextStamp() {
  if (lastStamp_ + 2 >= BorderMark) {
    for (std::uint16_t& mark : stamp_) {
      if (mark < BorderMark) mark = 0;
    }
    lastStamp_ = 0;
  }
  lastStamp_ = static_cast<std::uint16_t>(lastStamp_ + 2);
  return static_cast<std::uint16_t>(lastStamp_ - 1);
}

// The search's way from the start to `last`, the exit's neighbour. Each block was queued by the
// first of its neighbours to be expanded, so no block of the way lies beside a later one but its
// successor: nothing to straighten.
void TIncrementalTracker::TakePath(TCell last) {
  for (int i = 0; i < pathLength_; ++i) place_[path_[i]] = -1;
  int length = 1;
  for (TCell c = last; c != start_; c = from_[c]) ++length;
  int i = length;
  for (TCell c = last; c != start_; c = from_[c]) path_[--i] = c;
  path_[0] = start_;
  for (i = 0; i < length; ++i) place_[path_[i]] = static_cast<std::int16_t>(i);
  pathLength_ = length;
  cutCount_ = 0;
  hasPath_ = true;
}

// Depth-first, east and north first like PathExists: the exit lies that way, so the search meets
// it having seen a few hundred blocks rather than the whole maze. Keeps the old path when there is
// none.
bool TIncrementalTracker::Search() {
  switch (kind_[start_]) {
    case Exit:
      for (int i = 0; i < pathLength_; ++i) place_[path_[i]] = -1;
      pathLength_ = 0;
      cutCount_ = 0;
      hasPath_ = true;
      return true;
    case Wall:
      return false;
    case OpenBorder:
      BorderBreach(XOf(start_), YOf(start_));
    case Open:
      break;
  }
  const std::uint16_t seen = NextStamp();
  int top = 0;
  stamp_[start_] = seen;
  from_[start_] = start_;
  queue_[top++] = start_;
  while (top > 0) {
    const TCell cell = queue_[--top];
    for (const int step : TowardsExit) {
      const auto next = static_cast<TCell>(cell + step);
      const std::uint16_t mark = stamp_[next];
      if (IsExitOrBorder(mark)) [[unlikely]] {
        if (mark == BorderMark) BorderBreach(XOf(next), YOf(next));
        TakePath(cell);
        return true;
      }
      Visit(next, cell, mark, seen, queue_, top);
    }
  }
  return false;
}

// Each side starts from its whole half of the path, nearest the cut first, marked as seen by it:
// meeting the other half is then one test of a block's mark. The side with the shorter queue goes
// next: a pocket the cut has closed off runs out of blocks after little more than its own size,
// whatever lies on the other side.
TIncrementalTracker::TRepair TIncrementalTracker::Repair(int cut) {
  if (cut == 0) return TRepair::Cut;                   // the start itself is walled
  if (cut == pathLength_ - 1) return TRepair::Unsure;  // no exit half to search from
  const std::uint16_t startSeen = NextStamp();
  const auto exitSeen = static_cast<std::uint16_t>(startSeen + 1);
  int startHead = 0;
  int startTail = 0;
  int exitHead = 0;
  int exitTail = 0;
  for (int i = cut - 1; i >= 0; --i) {
    queue_[startTail++] = path_[i];
    stamp_[path_[i]] = startSeen;
  }
  for (int i = cut + 1; i < pathLength_; ++i) {
    otherQueue_[exitTail++] = path_[i];
    stamp_[path_[i]] = exitSeen;
  }
  for (;;) {
    if (startHead == startTail || exitHead == exitTail) return TRepair::Cut;
    if (startTail - startHead <= exitTail - exitHead) {
      const TCell cell = queue_[startHead++];
      for (const int step : Steps) {
        const auto next = static_cast<TCell>(cell + step);
        const std::uint16_t mark = stamp_[next];
        if (IsExitOrBorder(mark) | (mark == exitSeen)) [[unlikely]] {
          if (mark == BorderMark) return TRepair::Unsure;  // a full search decides if it is met
          Splice(cut, cell, mark == ExitMark ? exit_ : next);
          return TRepair::Mended;
        }
        Visit(next, cell, mark, startSeen, queue_, startTail);
      }
      continue;
    }
    const TCell cell = otherQueue_[exitHead++];
    for (const int step : Steps) {
      const auto next = static_cast<TCell>(cell + step);
      const std::uint16_t mark = stamp_[next];
      if ((mark == BorderMark) | (mark == startSeen)) [[unlikely]] {
        if (mark == BorderMark) return TRepair::Unsure;
        Splice(cut, next, cell);
        return TRepair::Mended;
      }
      Visit(next, cell, mark, exitSeen, otherQueue_, exitTail);  // the exit is closed: skipped
    }
  }
}

// `startSide` and `exitSide` are neighbours, the first seen from the start's half of the path (or
// on it), the second from the exit's half (or on it, or the exit). The detour runs back along each
// side's search to where that side left its half; neither side ever entered the other's half, so
// the new path visits no block twice.
void TIncrementalTracker::Splice(int cut, TCell startSide, TCell exitSide) {
  int towardsStart = 0;  // detour blocks from startSide back, in queue_
  TCell c = startSide;
  while (!(place_[c] >= 0 && place_[c] < cut)) {
    queue_[towardsStart++] = c;
    c = from_[c];
  }
  const int leave = place_[c];
  int towardsExit = 0;  // detour blocks from exitSide on, in otherQueue_
  int rejoin = pathLength_;
  if (exitSide != exit_) {
    c = exitSide;
    while (place_[c] <= cut) {
      otherQueue_[towardsExit++] = c;
      c = from_[c];
    }
    rejoin = place_[c];
  }

  int length = 0;
  for (int i = towardsStart; i > 0; --i) parent_[length++] = queue_[i - 1];
  for (int i = 0; i < towardsExit; ++i) parent_[length++] = otherQueue_[i];
  for (int i = rejoin; i < pathLength_; ++i) parent_[length++] = path_[i];
  for (int i = leave + 1; i < pathLength_; ++i) place_[path_[i]] = -1;
  pathLength_ = leave + 1 + length;
  for (int i = 0; i < length; ++i) {
    path_[leave + 1 + i] = parent_[i];
    place_[parent_[i]] = static_cast<std::int16_t>(leave + 1 + i);
  }
  cutCount_ = 0;  // the cut block lay between where the detour leaves and rejoins
}

}  // namespace skitterun
