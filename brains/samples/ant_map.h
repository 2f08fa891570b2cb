// What a sample brain knows: where its ant stands relative to the block it started on, which way it
// faces, and what it has seen. Dead reckoning is exact: the brain chose every turn itself, and an
// advance answered to YouAreNotFacingAWall always moves the ant one block (the block was open).
//
//         y = -1            x grows to the East, y to the South, as on the board.
//   x = -1  (0, 0)  x = 1   The start block is (0, 0); the ant starts there facing North.
//         y = +1
#pragma once

#include <skitterun/ant_brain.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace sample {

enum class TBlock : std::uint8_t { Unknown, Open, Wall };

inline constexpr int North = 0;
inline constexpr int East = 1;
inline constexpr int South = 2;
inline constexpr int West = 3;
inline constexpr std::array<int, 4> StepX{0, 1, 0, -1};
inline constexpr std::array<int, 4> StepY{-1, 0, 1, 0};

// The answer that turns heading `from` toward `to`: right for a quarter turn clockwise, else left.
inline unsigned char TurnToward(int from, int to) {
  return (to - from + 4) % 4 == 1 ? SKITTERUN_RIGHT : SKITTERUN_LEFT;
}

class TAntMap {
 public:
  // No block of a 40 x 40 maze lies further than this from the start, in any direction.
  static constexpr int Reach = 40;

  void Reset() {
    blocks_.fill(TBlock::Unknown);
    visits_.fill(0);
    x_ = y_ = 0;
    heading_ = North;
    blocks_[Index(0, 0)] = TBlock::Open;
    visits_[Index(0, 0)] = 1;
  }

  // What the host told: whether the block ahead is a wall.
  void See(bool wall) { Set(AheadX(), AheadY(), wall ? TBlock::Wall : TBlock::Open); }

  // The body of both decision entry points: note what the host told, decide, follow the decision.
  unsigned char Answer(bool wall, unsigned char (*decide)()) {
    See(wall);
    return Apply(decide());
  }

  // Follows the brain's own answer and passes it on.
  unsigned char Apply(unsigned char answer) {
    if (answer == SKITTERUN_LEFT) heading_ = (heading_ + 3) % 4;
    if (answer == SKITTERUN_RIGHT) heading_ = (heading_ + 1) % 4;
    if (answer == SKITTERUN_ADVANCE && At(AheadX(), AheadY()) == TBlock::Open) {
      x_ = AheadX();
      y_ = AheadY();
      ++visits_[Index(x_, y_)];
    }
    return answer;
  }

  int X() const { return x_; }
  int Y() const { return y_; }
  int Heading() const { return heading_; }
  int AheadX() const { return x_ + StepX[static_cast<std::size_t>(heading_)]; }
  int AheadY() const { return y_ + StepY[static_cast<std::size_t>(heading_)]; }

  // Beyond the reach of any maze counts as wall.
  TBlock At(int x, int y) const { return Inside(x, y) ? blocks_[Index(x, y)] : TBlock::Wall; }
  void Set(int x, int y, TBlock block) {
    if (Inside(x, y)) blocks_[Index(x, y)] = block;
  }
  // How many times the ant has stood on the block.
  std::uint32_t Visits(int x, int y) const { return Inside(x, y) ? visits_[Index(x, y)] : 0; }

 private:
  static constexpr int Side = 2 * Reach + 1;
  friend class TNavigator;

  static bool Inside(int x, int y) { return std::abs(x) <= Reach && std::abs(y) <= Reach; }
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>((y + Reach) * Side + (x + Reach));
  }

  std::array<TBlock, Side * Side> blocks_{};
  std::array<std::uint32_t, Side * Side> visits_{};
  int x_ = 0;
  int y_ = 0;
  int heading_ = North;
};

// The canvas the program hands over (ant_brain.h), in the map's coordinates: the canvas's y grows
// to the North, the map's to the South. Without a canvas, drawing does nothing.
class TSketch {
 public:
  unsigned Use(const SkitterunCanvas* canvas) {
    canvas_ = canvas;
    return SKITTERUN_CANVAS_VERSION;
  }
  void Mark(int x, int y, unsigned long colour) const {
    if (canvas_) canvas_->Mark(canvas_->context, x, -y, colour);
  }
  void Clear() const {
    if (canvas_) canvas_->Clear(canvas_->context);
  }
  void Log(const char* line) const {
    if (canvas_) canvas_->Log(canvas_->context, line);
  }

 private:
  const SkitterunCanvas* canvas_ = nullptr;
};

// Walks the shortest route in answers (turns count like steps) from the ant's pose to a pose where
// `done(x, y, heading)` holds, stepping only onto blocks where `enter(x, y)` holds, and plans again
// when the route is used up or dropped. Planning is breadth-first over every (block, heading); the
// scratch arrays are kept, so planning again costs only the states it searches.
class TNavigator {
 public:
  // The next answer of the route, or `stuck` when there is no such route.
  template <typename TEnter, typename TDone>
  unsigned char Next(const TAntMap& map, TEnter enter, TDone done, unsigned char stuck) {
    if (next_ == route_.size()) Plan(map, enter, done);
    return next_ < route_.size() ? route_[next_++] : stuck;
  }

  void Drop() {
    route_.clear();
    next_ = 0;
  }

  // How many routes have been planned: a change means a new route.
  std::uint32_t Plans() const { return plans_; }
  std::size_t Left() const { return route_.size() - next_; }

  // Calls `f(x, y)` for each block the rest of the route steps onto, in order.
  template <typename F>
  void ForEachBlock(const TAntMap& map, F f) const {
    int atX = map.X(), atY = map.Y(), heading = map.Heading();
    for (std::size_t i = next_; i < route_.size(); ++i) {
      if (route_[i] == SKITTERUN_LEFT) heading = (heading + 3) % 4;
      if (route_[i] == SKITTERUN_RIGHT) heading = (heading + 1) % 4;
      if (route_[i] != SKITTERUN_ADVANCE) continue;
      atX += StepX[static_cast<std::size_t>(heading)];
      atY += StepY[static_cast<std::size_t>(heading)];
      f(atX, atY);
    }
  }

  // Whether the rest of the route steps onto block (x, y).
  bool Enters(const TAntMap& map, int x, int y) const {
    bool enters = false;
    ForEachBlock(map, [&](int atX, int atY) { enters = enters || (atX == x && atY == y); });
    return enters;
  }

 private:
  static constexpr std::size_t States = TAntMap::Side * TAntMap::Side * 4;

  template <typename TEnter, typename TDone>
  void Plan(const TAntMap& map, TEnter enter, TDone done) {
    Drop();
    ++plans_;
    // A state counts as reached when it carries this search's stamp, so nothing is cleared.
    if (++stamp_ == 0) {
      reached_.fill(0);
      stamp_ = 1;
    }
    queue_.clear();
    const auto state = [](int x, int y, int heading) {
      return TAntMap::Index(x, y) * 4 + static_cast<std::size_t>(heading);
    };
    const std::size_t start = state(map.X(), map.Y(), map.Heading());
    reached_[start] = stamp_;
    queue_.push_back(start);
    for (std::size_t next = 0; next < queue_.size(); ++next) {
      const std::size_t here = queue_[next];
      const int heading = static_cast<int>(here % 4);
      const int x = static_cast<int>(here / 4) % TAntMap::Side - TAntMap::Reach;
      const int y = static_cast<int>(here / 4) / TAntMap::Side - TAntMap::Reach;
      if (here != start && done(x, y, heading)) {
        for (std::size_t s = here; s != start; s = from_[s]) route_.push_back(answer_[s]);
        std::reverse(route_.begin(), route_.end());
        return;
      }
      const auto visit = [&](std::size_t to, unsigned char answer) {
        if (reached_[to] == stamp_) return;
        reached_[to] = stamp_;
        from_[to] = static_cast<std::uint32_t>(here);
        answer_[to] = answer;
        queue_.push_back(to);
      };
      visit(state(x, y, (heading + 3) % 4), SKITTERUN_LEFT);
      visit(state(x, y, (heading + 1) % 4), SKITTERUN_RIGHT);
      const int ax = x + StepX[static_cast<std::size_t>(heading)];
      const int ay = y + StepY[static_cast<std::size_t>(heading)];
      if (TAntMap::Inside(ax, ay) && enter(ax, ay))
        visit(state(ax, ay, heading), SKITTERUN_ADVANCE);
    }
  }

  std::vector<unsigned char> route_;
  std::size_t next_ = 0;
  std::uint32_t plans_ = 0;
  std::uint32_t stamp_ = 0;
  std::array<std::uint32_t, States> reached_{};
  std::array<std::uint32_t, States> from_{};
  std::array<unsigned char, States> answer_{};
  std::vector<std::size_t> queue_;
};

}  // namespace sample
