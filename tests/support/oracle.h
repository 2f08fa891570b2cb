#pragma once

// The plain recursive reachability search, kept as the reference the production search and the
// generator's tracker are checked against.

#include <array>

#include "base/errors.h"
#include "maze/grid.h"

namespace skitterun::test {

class TRecursiveSearch {
 public:
  explicit TRecursiveSearch(const TMaze& maze) : maze_(maze) {}

  bool Search(int x, int y) {
    if (maze_.IsExit(x, y)) return true;
    if (maze_.Maze(x, y)) return false;
    bool& visited = Visited(x, y);
    if (visited) return false;
    visited = true;
    return Search(x + 1, y) || Search(x, y + 1) || Search(x - 1, y) || Search(x, y - 1);
  }

 private:
  bool& Visited(int x, int y) {
    if (x < 2 || x > MazeSize - 1 || y < 2 || y > MazeSize - 1) {
      throw TRangeError("Range check error: visited (x, y) outside the interior");
    }
    return visited_[static_cast<std::size_t>((y - 2) * (MazeSize - 2) + (x - 2))];
  }

  const TMaze& maze_;
  std::array<bool, (MazeSize - 2) * (MazeSize - 2)> visited_{};
};

inline bool RecursivePathExists(const TMaze& maze, int x, int y) {
  return TRecursiveSearch(maze).Search(x, y);
}

}  // namespace skitterun::test
