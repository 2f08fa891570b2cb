#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "maze/master_solver.h"
#include "replay/history.h"

namespace skitterun {

// Each slot's fewest advances to the exit at the end of every turn of a race's history, for the
// inspector's chart; kept up with the history as it grows, a turn at a time.
class TFewestSeries {
 public:
  // Not placed, or cut off from the exit.
  static constexpr std::int16_t None = -1;

  // Brings the series up to `history`'s last turn; another history, or another race of the same
  // one, starts it afresh. A history that has not started leaves it empty.
  void Follow(const TRaceHistory& history);

  // The last turn it holds, -1 for none; turn 0 is the start line.
  std::int32_t Turns() const { return static_cast<std::int32_t>(values_[0].size()) - 1; }
  // The slot's fewest advances at the end of `turn`, 0 once home, None when there is none; raises
  // TRangeError outside 0 .. Turns().
  std::int16_t At(int slot, std::int32_t turn) const;
  // The least and the greatest of the slot's values over turns `from` .. `to`, None left out; None
  // twice when they are all None.
  std::pair<std::int16_t, std::int16_t> Range(int slot, std::int32_t from, std::int32_t to) const;
  // The greatest value of any slot at any turn; None when there is none.
  std::int16_t Highest() const { return highest_; }
  // Moves on whenever what it holds changes: a chart drawn from it can tell when it must be drawn
  // again.
  std::uint64_t Version() const { return version_; }

 private:
  const std::vector<std::int16_t>& Values(int slot) const;

  const TRaceHistory* history_ = nullptr;
  std::uint64_t race_ = 0;
  std::uint64_t version_ = 0;
  TExitDistances distances_;
  std::array<std::vector<std::int16_t>, SlotCount> values_;  // by turn, from 0
  std::array<std::int16_t, SlotCount> block_{};              // the slot's last block's value
  std::int16_t highest_ = None;
};

}  // namespace skitterun
