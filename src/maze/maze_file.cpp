/*
 * Turns maze files into wall grids and wall grids into maze files. Loading feeds the opened file
 * to a line reader in chunks of up to 64 KiB, and the maze receives the new grid only after the
 * reader has completed all rows. Between chunks the reader keeps its place in a row number, a line
 * length and two flags, so a chunk may end at any byte, even between CR and LF. Saving builds the
 * whole text in memory before the target file is replaced.
 */
#include "maze_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "base/posix.h"
#include "base/replaced_file.h"

namespace skitterun {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';
constexpr char Wall = 'W';

constexpr std::string_view TopRow = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W";
constexpr std::string_view BottomRow = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
constexpr std::string_view HollowRow = "W                                      W";
static_assert(TopRow.size() == MazeSize && BottomRow.size() == MazeSize &&
              HollowRow.size() == MazeSize);

[[noreturn]] void Fail(std::string_view action, const std::string& fileName,
                       std::string_view reason) {
  throw TFileError("Cannot " + std::string(action) + " maze file \"" + fileName +
                   "\": " + std::string(reason));
}

[[noreturn]] void Fail(std::string_view action, const std::string& fileName, int error) {
  Fail(action, fileName, std::strerror(error));
}

[[noreturn]] void FailNotRegular(std::string_view action, const std::string& fileName,
                                 std::string_view kind) {
  Fail(action, fileName, "it is not a regular file but " + std::string(kind));
}

}  // namespace

std::string FormatMaze(const TWallGrid& grid) {
  std::string text;
  text.reserve(MazeFileBytes);
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) text += grid(x, y) ? Wall : ' ';
    text += CR;
    text += LF;
  }
  return text;
}

// Works on a copy of line_, which is not cleared between rows. A short line therefore still has an
// earlier line's bytes behind its own, and the length test swaps such a row for the hollow one
// before they can reach the grid.
void TMazeReader::EndLine() {
  std::array<char, MazeSize> line = line_;
  const auto use = [&line](std::string_view fixed) {
    std::copy(fixed.begin(), fixed.end(), line.begin());
  };
  if (row_ == 1) {
    use(TopRow);
  } else if (row_ == MazeSize) {
    use(BottomRow);
  } else if (length_ != MazeSize) {
    use(HollowRow);
  }
  line.front() = Wall;
  line.back() = Wall;
  // Array indices 1 to 6 are columns 2 to 7. This must follow the choice of row, or a hollow or
  // fixed row would overwrite the opening.
  if (row_ == DefaultStartY) std::fill(line.begin() + 1, line.begin() + 7, ' ');
  for (int x = 1; x <= MazeSize; ++x)
    grid_.Set(x, row_, line[static_cast<std::size_t>(x - 1)] == Wall);

  ++row_;
  length_ = 0;
}

bool TMazeReader::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (ended_ || row_ > MazeSize) return false;
    // The flag drops after one byte whatever that byte is, so in CR LF LF the second LF counts as
    // the first byte of the next line.
    if (afterCR_) {
      afterCR_ = false;
      if (bytes[i] == LF) {
        ++i;
        continue;
      }
    }
    if (length_ > MazeSize) {
      // The line is already too long to matter: skip straight to the next byte that can end it.
      const auto stop = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                                     [](char c) { return c == CR || c == CtrlZ; });
      i = static_cast<std::size_t>(stop - bytes.begin());
      if (i == bytes.size()) break;
    }
    const char c = bytes[i++];
    if (c == CtrlZ) {
      ended_ = true;
    } else if (c == CR) {
      EndLine();
      afterCR_ = true;
    } else {
      if (length_ < MazeSize) line_[length_] = c;
      // Stopping at MazeSize + 1 is enough to tell a line that is too long from one of exactly 40
      // bytes: a line of 500 bytes ends with length 41 and becomes hollow.
      if (length_ <= MazeSize) ++length_;
    }
  }
  return !ended_ && row_ <= MazeSize;
}

TWallGrid TMazeReader::Finish() {
  // The line cut short by the end keeps the bytes before it; every line after it is empty.
  while (row_ <= MazeSize) EndLine();
  return grid_;
}

TWallGrid ReadMazeFile(const std::string& fileName) {
  const TRegularFile file = OpenRegularFile(fileName);
  if (!file.kind.empty()) FailNotRegular("open", fileName, file.kind);
  if (!file.fd.valid()) Fail("open", fileName, file.error);

  TMazeReader reader;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the call before any byte was read, so the same read is tried again.
      if (errno == EINTR) continue;
      Fail("read", fileName, errno);
    }
    if (n == 0) break;
    if (!reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  return reader.Finish();
}

void LoadMaze(TMaze& maze, const std::string& fileName) {
  maze.Replace(ReadMazeFile(fileName));
}

void SaveMaze(const TMaze& maze, const std::string& fileName) {
  const std::string text = FormatMaze(maze.Grid());
  TReplacedFile(fileName, "maze file \"" + fileName + "\"", TReplacedFile::Refuse).Write(text);
}

}  // namespace skitterun
