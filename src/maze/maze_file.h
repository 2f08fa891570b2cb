#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "grid.h"

namespace skitterun {

// clang-format off
// The maze file: plain 8-bit text, one line per row, one byte per block.
//
//   line 1   "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W" CR LF    <- row y = 1; byte x is block (x, y)
//   line 2   "W                                      W" CR LF       'W' (0x57) wall, anything else open
//   ...                                                            the writer uses ' ' for open
//   line 40  "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW" CR LF    <- 40 lines x 42 bytes = 1,680 bytes
//
// Reading: CR or CR LF ends a line (a lone LF is an ordinary byte); the first Ctrl-Z (0x1A) or the
// physical end ends the file, after which every line is empty; lines may be of any length; only the
// first 40 lines are read. Each row is then repaired so every loaded maze has its landmarks: rows 1
// and 40 are always the fixed border, a row not exactly 40 long becomes hollow (walls at both ends
// only), columns 1 and 40 are walls, and row 39 has the start line 2..7 open. Content never fails.
// clang-format on
inline constexpr std::size_t MazeFileBytes = MazeSize * (MazeSize + 2);

// The bytes the writer produces for a grid, written as held, without repairs.
std::string FormatMaze(const TWallGrid& grid);

// Reads a maze file as a stream of chunks, keeping only what the repairs need (the first 41 bytes
// of the current line), so a line of any length costs no memory.
class TMazeReader {
 public:
  // Takes the next bytes of the file. Returns false once the reader needs no more: 40 lines have
  // been read or a Ctrl-Z has ended the file.
  bool Feed(std::string_view bytes);
  // The physical end of the file: completes the remaining rows and returns the repaired grid.
  TWallGrid Finish();

 private:
  void EndLine();

  TWallGrid grid_;
  int row_ = 1;  // the row the current line describes
  std::array<char, MazeSize> line_{};
  std::size_t length_ = 0;  // of the current line, counted up to MazeSize + 1 only
  bool afterCR_ = false;    // a LF right now belongs to the previous line end
  bool ended_ = false;
};

// Reads and repairs the grid of a file without touching any maze. Raises TFileError naming the file
// and the operating system's reason when it cannot be opened or read, and when it is not a regular
// file (a FIFO or a device, which could keep a reader waiting or reading forever).
TWallGrid ReadMazeFile(const std::string& fileName);

// Replaces the maze with the file's grid and sets start and exit; paints nothing. The maze is
// changed only once the whole file has been read, so a failing load leaves it untouched.
void LoadMaze(TMaze& maze, const std::string& fileName);

// Writes the maze to a temporary file beside the target and renames it over the target only once
// every byte is on disk, so a failing save never destroys an existing file. A symbolic link is
// written through, to the end of its chain, which need not exist yet. An existing target must be a
// regular file the saver may write; it keeps its permissions and, where the saver may, its owner
// and group. Raises TFileError.
void SaveMaze(const TMaze& maze, const std::string& fileName);

}  // namespace skitterun
