/*
 * Turns a race history into one exit distance per slot and turn, so that a chart can be drawn
 * without racing anything again. Follow is where the values are written: it rebuilds from the
 * start line or extends what is held, and the other methods read the result. All slots' vectors
 * have the same length when it returns, which is why Turns() may look at slot 1 alone. block_
 * carries each slot's distance from one turn to the next and from one call to the next.
 */
#include "fewest_series.h"

#include <algorithm>
#include <string>

#include "base/errors.h"

namespace skitterun {

void TFewestSeries::Follow(const TRaceHistory& history) {
  if (!history.Started()) {
    // No maze yet to search.
    if (values_[0].empty()) return;
    for (auto& values : values_) values.clear();
    history_ = nullptr;
    highest_ = None;
    ++version_;
    return;
  }
  // Fewer turns than are held cannot be a continuation, and an equal address is not enough, since
  // one history object can hold race after race.
  const bool afresh = &history != history_ || history.RaceCount() != race_ ||
                      history.Turns() < Turns() || values_[0].empty();
  bool changed = afresh;
  if (afresh) {
    history_ = &history;
    race_ = history.RaceCount();
    distances_ = TExitDistances(history.Maze());
    highest_ = None;
    const TMaze& maze = history.Maze();
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const auto i = static_cast<std::size_t>(slot - 1);
      values_[i].clear();
      const std::int32_t x = maze.StartX() + slot - 1;
      block_[i] = TWallGrid::Contains(x, maze.StartY())
                      ? distances_.Ringed(TExitDistances::RingedIndex(x, maze.StartY()))
                      : None;
    }
  }
  const std::int32_t last = history.Turns();
  // Compared before the loop, which lengthens values_[0] and with it Turns().
  changed = changed || Turns() != last;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    std::vector<std::int16_t>& values = values_[i];
    // The last turn held may have changed since: a placement, or the rest of a turn.
    std::int16_t was = None;
    if (!values.empty()) {
      was = values.back();
      values.pop_back();
    }
    // A slot whose brain failed in Reset never stood on the start line.
    const bool placed = !history.Name(slot).empty();
    const std::int32_t arrival = history.Arrival(slot);
    values.reserve(static_cast<std::size_t>(last) + 1);
    // With turns 0 .. 5 held and 7 the last, turn 5 has just been popped, so 5, 6 and 7 are worked
    // out; a turn without a decision repeats block_.
    for (auto turn = static_cast<std::int32_t>(values.size()); turn <= last; ++turn) {
      if (turn > 0) {
        if (const std::optional<TDecision> d = history.DecisionIn(slot, turn))
          block_[i] = distances_.Ringed(TExitDistances::RingedIndex(d->x, d->y));
      }
      std::int16_t value = placed ? block_[i] : None;
      if (arrival != 0 && turn >= arrival) value = 0;
      values.push_back(value);
      highest_ = std::max(highest_, value);
    }
    changed = changed || values.back() != was;
  }
  if (changed) ++version_;
}

const std::vector<std::int16_t>& TFewestSeries::Values(int slot) const {
  if (slot < 1 || slot > SlotCount)
    throw TRangeError("Range check error: no slot " + std::to_string(slot));
  return values_[static_cast<std::size_t>(slot - 1)];
}

std::int16_t TFewestSeries::At(int slot, std::int32_t turn) const {
  const std::vector<std::int16_t>& values = Values(slot);
  if (turn < 0 || turn > Turns())
    throw TRangeError("Range check error: no turn " + std::to_string(turn) + " in the series");
  return values[static_cast<std::size_t>(turn)];
}

std::pair<std::int16_t, std::int16_t> TFewestSeries::Range(int slot, std::int32_t from,
                                                           std::int32_t to) const {
  const std::vector<std::int16_t>& values = Values(slot);
  if (from < 0 || to > Turns() || from > to)
    throw TRangeError("Range check error: no turns " + std::to_string(from) + " .. " +
                      std::to_string(to) + " in the series");
  std::int16_t least = None;
  std::int16_t most = None;
  for (auto t = static_cast<std::size_t>(from); t <= static_cast<std::size_t>(to); ++t) {
    const std::int16_t v = values[t];
    if (v == None) continue;
    // None is -1, so it loses every max but would win every min: the first real value has to
    // replace it. None, 7, 5 gives {5, 7}.
    least = least == None ? v : std::min(least, v);
    most = std::max(most, v);
  }
  return {least, most};
}

}  // namespace skitterun
