#pragma once

// The runner's race: the window's race (TRace) turn for turn, without a window, painter or turn
// counter kept as text, and with the library brains called straight through their entry points.

#include <array>
#include <cstdint>
#include <optional>

#include "maze/grid.h"
#include "race/race.h"
#include "race_outcome.h"
#include "worker_pool.h"

namespace skitterun {

// The fewest advances from each slot's start block to the exit (none where it cannot be reached),
// found by one breadth-first search from the exit.
std::array<std::optional<std::int32_t>, SlotCount> FewestFromStarts(const TMaze& maze);

// Races `job` on `maze`: the six Resets in slot order, then turns until every ant still racing is
// home, `job.maxTurns` or `job.lastTurn` is reached, or the time limit has passed. Each brain call
// is published in `status` (the slot and entry point, the turn, a number that moves on with each
// call). What a brain throws retires its slot at that step: the turn ends there, the slot races no
// more, and the others race on; so does a fault `job.retire` recorded for it. Fills in the
// outcome's names, arrivals, invalid answers, decisions and their timed sample, faults and, as the
// job asks, the trace and the answers.
void RunLeanRace(const TMaze& maze, const TBrains& brains, const TRaceJob& job,
                 TWorkerStatus& status, TRaceOutcome& outcome);

}  // namespace skitterun
