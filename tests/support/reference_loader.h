#pragma once

// The loading rules written the plainest way, over the whole file in memory: the reference the
// streaming reader is compared with.

#include <string>
#include <string_view>

#include "maze/consts.h"
#include "maze/grid.h"

namespace skitterun::test {

inline TWallGrid ReferenceLoad(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, bytes.find('\x1A'));
  std::size_t pos = 0;
  TWallGrid grid;
  for (int k = 1; k <= MazeSize; ++k) {
    std::string line;
    while (pos < data.size() && data[pos] != '\r') line += data[pos++];
    if (pos < data.size()) {
      ++pos;  // the CR
      if (pos < data.size() && data[pos] == '\n') ++pos;
    }
    if (k == 1) line = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W";
    if (k == 40) line = std::string(40, 'W');
    if (line.size() != 40) line = "W" + std::string(38, ' ') + "W";
    line[0] = line[39] = 'W';
    if (k == 39) line.replace(1, 6, 6, ' ');
    for (int j = 1; j <= MazeSize; ++j)
      grid.Set(j, k, line[static_cast<std::size_t>(j - 1)] == 'W');
  }
  return grid;
}

}  // namespace skitterun::test
