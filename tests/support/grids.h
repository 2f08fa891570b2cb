#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "maze/grid.h"

namespace skitterun::test {

// A grid from 40 text rows, 'W' a wall and anything else open; missing rows are hollow.
inline TWallGrid GridFromRows(const std::vector<std::string>& rows) {
  TWallGrid grid;
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) {
      const bool border = x == 1 || x == MazeSize || y == 1 || y == MazeSize;
      const std::size_t i = static_cast<std::size_t>(y - 1);
      const std::size_t j = static_cast<std::size_t>(x - 1);
      grid.Set(x, y, i < rows.size() && j < rows[i].size() ? rows[i][j] == 'W' : border);
    }
  }
  return grid;
}

// Border walled except the exit, interior walls with probability `wallChance`.
inline TWallGrid RandomGrid(std::mt19937& rng, double wallChance) {
  std::bernoulli_distribution wall(wallChance);
  TWallGrid grid;
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) {
      const bool border = x == 1 || x == MazeSize || y == 1 || y == MazeSize;
      grid.Set(x, y, border ? !(x == 39 && y == 1) : wall(rng));
    }
  }
  return grid;
}

inline TMaze MazeOf(const TWallGrid& grid) {
  TMaze maze;
  maze.Replace(grid);
  return maze;
}

}  // namespace skitterun::test
