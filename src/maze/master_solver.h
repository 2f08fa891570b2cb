#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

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

// The fewest advances from every block onto the exit, from one breadth-first search out of it:
// what FewestAdvances says of each block, for a maze that does not change meanwhile. Blocks are
// kept with a ring of walls around the grid, so that a step from any block stays inside.
class TExitDistances {
 public:
  static constexpr int Side = MazeSize + 2;
  // Block (x, y), 1..MazeSize each, as the ringed index Ringed takes.
  static constexpr int RingedIndex(int x, int y) { return y * Side + x; }
  using TRingedWalls = std::array<bool, Side * Side>;
  // The maze's walls by ringed index, the ring walled too.
  static void RingWalls(const TMaze& maze, TRingedWalls& walls);

  TExitDistances() { distance_.fill(-1); }
  explicit TExitDistances(const TMaze& maze);

  // None for a wall or a block cut off from the exit; 0 for the exit. Raises TRangeError outside
  // the grid.
  std::optional<std::int32_t> From(int x, int y) const;
  // The same by ringed index, -1 for none; the index must come from RingedIndex.
  std::int16_t Ringed(int block) const { return distance_[static_cast<std::size_t>(block)]; }

 private:
  std::array<std::int16_t, Side * Side> distance_;
};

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
// - while only blocks open, connectivity only grows, so a union-find of open blocks answers at
//   once;
// - once walls are added, it keeps one known start-to-exit path (first found depth-first towards
//   the exit): a wall off that path cannot cut the connection, and a wall on it is mended locally,
//   by searching from the two path blocks beside the cut towards each other until either side
//   meets the other's half of the path (then the detour is spliced in) or runs out of blocks (then
//   the wall has cut the maze). Reopening the cutting wall restores the path as it was, and the
//   block is remembered as a bridge, so walling it again answers at once until something opens.
// It keeps its own copy of the grid, one mark a block; only interior blocks are ever expanded, so
// the border keeps every neighbour index inside the grid.
class TIncrementalTracker final : public TPathTracker {
 public:
  void Begin(const TMaze& maze) override;

  // Inline, with the generator calling them on this class directly: it makes thousands of edits
  // a maze, nearly all of which end here at once.
  void Opened(int x, int y) override {
    CheckBlock(x, y);
    const int cell = CellIndex(x, y);
    if (kind_[cell] != Wall) return;  // open already, or the exit: nothing new joins
    kind_[cell] = IsInteriorBlock(x, y) ? Open : OpenBorder;
    stamp_[cell] = kind_[cell] == Open ? 0 : BorderMark;
    if (growing_) {
      Join(cell);
      return;
    }
    if (place_[cell] >= 0) --cutCount_;
    if (cell == provenCut_) {
      bridge_[cell] = bridgeMark_;  // the state it cut in is back, less only walls added since
    } else {
      ForgetBridges();  // the new opening may offer a way around any of them
    }
    provenCut_ = -1;
  }
  void Walled(int x, int y) override {
    CheckBlock(x, y);
    const int cell = CellIndex(x, y);
    const TKind was = kind_[cell];
    if (was != Exit) {
      kind_[cell] = Wall;
      stamp_[cell] = WallMark;
    }
    if (growing_) [[unlikely]] {
      // The union-find cannot take walls away; from here on the known path answers.
      growing_ = false;
      hasPath_ = false;
    } else if (was == Open && place_[cell] >= 0) {
      ++cutCount_;
      lastCut_ = static_cast<TCell>(cell);
    }
  }
  bool PathExists() override {
    if (growing_) {
      // Only a join can connect them, and most carving opens a block on its own or one open
      // already.
      if (joined_) connected_ = kind_[start_] != Wall && Find(start_) == Find(exit_);
      joined_ = false;
      return connected_;
    }
    if (hasPath_ && cutCount_ == 0) return true;
    return Mend();
  }

  // The known path as blocks (x, y) from the start on, empty while carving; for tests.
  std::vector<std::pair<int, int>> KnownPath() const;

 private:
  static constexpr int Cells = MazeSize * MazeSize;
  using TCell = std::int16_t;
  enum TKind : std::uint8_t { Open, Wall, Exit, OpenBorder };
  enum class TRepair { Mended, Cut, Unsure };

  static int CellIndex(int x, int y) { return (y - 1) * MazeSize + (x - 1); }
  static bool IsInteriorBlock(int x, int y) {
    return x >= 2 && x <= MazeSize - 1 && y >= 2 && y <= MazeSize - 1;
  }
  TCell Find(TCell cell) {
    // Union by size keeps nearly every tree this shallow: the common case takes no branch that
    // depends on the depth.
    const TCell grand = parent_[parent_[cell]];
    parent_[cell] = grand;
    if (parent_[grand] == grand) [[likely]]
      return grand;
    cell = grand;
    while (parent_[cell] != cell) {
      parent_[cell] = parent_[parent_[cell]];  // path halving
      cell = parent_[cell];
    }
    return cell;
  }
  void Join(int cell);
  bool Mend();
  bool Search();
  void TakePath(TCell last);
  TRepair Repair(int cut);
  void Splice(int cut, TCell startSide, TCell exitSide);
  std::uint16_t NextStamp();
  // Queues `next`, reached from `from`, unless its mark shows it closed or seen by this search.
  // Without a branch on either, as they go either way about half the time: a block not taken has
  // its marks written to the spare slot past the grid instead, and its queue slot is reused.
  void Visit(TCell next, TCell from, std::uint16_t mark, std::uint16_t seen,
             std::array<TCell, Cells>& queue, int& tail) {
    const bool fresh = (mark < BorderMark) & (mark != seen);
    const int slot = fresh ? next : Cells;
    stamp_[slot] = seen;
    from_[slot] = from;
    queue[tail] = next;  // within bounds: a search queues each interior block at most once
    tail += fresh;
  }
  static bool IsExitOrBorder(std::uint16_t mark) {
    return static_cast<std::uint16_t>(mark - BorderMark) < 2;
  }
  void ForgetBridges();

  TCell start_ = 0;
  TCell exit_ = 0;
  std::array<TKind, Cells> kind_;
  bool growing_ = true;  // no wall has been added since Begin
  bool joined_ = true;   // components have joined since PathExists last looked
  bool connected_ = false;
  // The union-find while growing; afterwards scratch for splicing.
  std::array<TCell, Cells> parent_;
  std::array<TCell, Cells> size_;  // of each root's tree

  // The known path from the start to the exit's neighbour (the exit excluded), as blocks in order
  // and as each block's place on it (-1 off it); cutCount_ counts its blocks walled since.
  bool hasPath_ = false;
  std::array<TCell, Cells> path_;
  int pathLength_ = 0;
  std::array<std::int16_t, Cells> place_;
  int cutCount_ = 0;
  TCell lastCut_ = 0;

  // Bridges: blocks proven to lie on every path from the start to the exit, because walling them
  // cut it. Walls only take connections away, so a bridge stays one until some block opens; it
  // is a bridge while its mark is bridgeMark_. provenCut_ is the wall last proven to cut, -1 when
  // none stands.
  std::array<std::uint16_t, Cells> bridge_{};
  std::uint16_t bridgeMark_ = 1;
  int provenCut_ = -1;

  // Search marks: a closed block's kind, or the stamp of the last search that saw an open one (the
  // two sides of a repair take two), so nothing is cleared between searches and one load tells a
  // search all it needs. Stamps stay below the kinds' marks.
  static constexpr std::uint16_t WallMark = 0xFFFF;
  static constexpr std::uint16_t ExitMark = 0xFFFE;
  static constexpr std::uint16_t BorderMark = 0xFFFD;  // an open border block
  std::array<std::uint16_t, Cells + 1> stamp_{};
  std::uint16_t lastStamp_ = 0;
  std::array<TCell, Cells + 1> from_;
  std::array<TCell, Cells> queue_;
  std::array<TCell, Cells> otherQueue_;
};

}  // namespace skitterun
