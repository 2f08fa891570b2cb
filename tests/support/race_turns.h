#pragma once

// The turns each brain needs, from a real race without window or painting.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "race/race.h"
#include "support/race_doubles.h"

namespace skitterun::test {

using TArrivalTurns = std::array<std::optional<int>, SlotCount>;

// The turn in which each slot's ant arrived; none for an ant not home after `maxTurns`. An invalid
// answer fails the test.
inline TArrivalTurns ArrivalTurns(const TMaze& maze, const TBrains& brains, int maxTurns) {
  class TArrivals final : public TRaceObserver {
   public:
    explicit TArrivals(const TRace& race) : race_(race) {}
    void OnDecision(int, bool, std::uint8_t, const TAnt&) override {}
    void OnArrival(int slot) override {
      turns[static_cast<std::size_t>(slot - 1)] = std::stoi(race_.CallCount());
    }
    TArrivalTurns turns;

   private:
    const TRace& race_;
  };
  TRecordingWindow window;
  TRace race(maze, NullAntPainter(), brains, window);
  TArrivals arrivals(race);
  race.SetObserver(&arrivals);
  RunRace(race, maxTurns);
  for (const std::string& message : window.messages) ADD_FAILURE() << message;
  return arrivals.turns;
}

}  // namespace skitterun::test
