#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "consts.h"
#include "grid.h"

namespace skitterun {

// Whether the exit can be reached from block (x, y) through edge-adjacent open blocks. The exit
// counts as reached whatever its own block holds, and is never passed through. Only interior blocks
// are ever expanded: meeting an open border block other than the exit breaks the border invariant
// and raises TRangeError.
bool PathExists(const TMaze& maze, int x, int y);

// The fewest advances that bring an ant from block (x, y) onto the exit, turns not counted: what no
// brain can beat. None when the exit cannot be reached; same semantics as PathExists.
std::optional<std::int32_t> FewestAdvances(const TMaze& maze, int x, int y);

// Answers PathExists(StartX, StartY) for the generator while it edits the grid, so that it need not
// search the whole maze after every change. Each edit is reported after the grid has changed.
class TPathTracker {
 public:
  virtual ~TPathTracker() = default;
  virtual void Begin(const TMaze& maze) = 0;
  virtual void Opened(int x, int y) = 0;
  virtual void Walled(int x, int y) = 0;
  virtual bool PathExists() = 0;
};

// Searches the whole maze on every question with the given search.
class TSearchTracker final : public TPathTracker {
 public:
  using TSearch = bool (*)(const TMaze&, int x, int y);
  explicit TSearchTracker(TSearch search = &skitterun::PathExists) : search_(search) {}

  void Begin(const TMaze& maze) override { maze_ = &maze; }
  void Opened(int, int) override {}
  void Walled(int, int) override {}
  bool PathExists() override;

 private:
  TSearch search_;
  const TMaze* maze_ = nullptr;
};

// Gives the same answers as a full search, cheaply:
// - while only blocks open, connectivity only grows, so a union-find of open blocks answers at once;
// - once walls are added, it keeps one known start-to-exit path: a wall off that path cannot cut
//   the connection, so only a wall on it needs a new search, and reopening that wall restores it.
class TIncrementalTracker final : public TPathTracker {
 public:
  void Begin(const TMaze& maze) override;
  void Opened(int x, int y) override;
  void Walled(int x, int y) override;
  bool PathExists() override;

 private:
  static constexpr int Cells = MazeSize * MazeSize;
  using TCell = std::int16_t;

  bool IsOpen(TCell cell) const;
  TCell Find(TCell cell);
  void Unite(TCell a, TCell b);
  void UniteWithOpenNeighbours(TCell cell);

  const TMaze* maze_ = nullptr;
  bool growing_ = true;  // no wall has been added since Begin
  std::array<TCell, Cells> parent_{};
  // The known path; cut_ flags its blocks walled since it was found.
  bool hasPath_ = false;
  std::array<bool, Cells> onPath_{};
  std::array<bool, Cells> cut_{};
  int cutCount_ = 0;
};

}  // namespace skitterun
