#include "lean_race.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "base/errors.h"
#include "base/fork_guard.h"
#include "maze/master_solver.h"
#include "maze/util.h"
#include "plugin/brain_library.h"
#include "plugin/brain_name.h"
#include "result_writers.h"

namespace skitterun {

namespace {

// The walls with a ring of walls around the grid: a step from any block of the grid stays inside
// it. Block (x, y) is y * Side + x.
constexpr int Side = TExitDistances::Side;
constexpr std::array<int, 4> Step{-Side, 1, Side, -1};  // by heading
using TRingedWalls = TExitDistances::TRingedWalls;

void Ring(const TMaze& maze, TRingedWalls& walls) {
  TExitDistances::RingWalls(maze, walls);
}

}  // namespace

std::array<std::optional<std::int32_t>, SlotCount> FewestFromStarts(const TMaze& maze) {
  const TExitDistances distance(maze);
  std::array<std::optional<std::int32_t>, SlotCount> fewest;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::int32_t x = CheckedAdd(maze.StartX(), slot - 1);
    const std::int32_t y = maze.StartY();
    CheckBlock(x, y);
    const std::int16_t steps = distance.Ringed(TExitDistances::RingedIndex(x, y));
    if (maze.IsExit(x, y)) {
      fewest[static_cast<std::size_t>(slot - 1)] = 0;
    } else if (!maze.Maze(x, y) && steps >= 0) {
      fewest[static_cast<std::size_t>(slot - 1)] = steps;
    }
  }
  return fewest;
}

namespace {

using TClock = std::chrono::steady_clock;

// The decisions a brain makes before its timed sample thins out.
constexpr std::uint64_t WideGapsAfter = 8192;

// What a brain threw, in its own words.
std::string Thrown() {
  try {
    throw;
  } catch (const TBrainError& e) {
    return e.Reason();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "not a std::exception";
  }
}

// Whether the brain just called forked a copy of this process that came back from the call; a
// copy that did ends here.
bool Forked(std::uint64_t forksBefore) {
  return StrayForks() != forksBefore && ForkedCopyCameBack();
}

class TLeanRace {
 public:
  TLeanRace(const TMaze& maze, const TBrains& brains, const TRaceJob& job, TWorkerStatus& status,
            TRaceOutcome& outcome);
  ~TLeanRace();
  TLeanRace(const TLeanRace&) = delete;
  TLeanRace& operator=(const TLeanRace&) = delete;
  void Run();

 private:
  struct TRacer {
    int block = 0;
    std::uint32_t slot = 0;    // 1..SlotCount
    std::uint8_t heading = 0;  // a TDirection, always 0..3
    bool racing = false;
    TBrain* brain = nullptr;
    // Set for a library brain, which is then called without going through TBrain.
    TLibraryBrain::TResetEntry reset = nullptr;
    std::array<TLibraryBrain::TAnswerEntry, 2> entries{};  // not facing a wall, facing one
    std::array<std::uint32_t, 2> codes{};                  // the activity of each
    std::uint32_t untilTimed = 0;
    std::uint64_t decisions = 0;
    std::uint32_t invalid = 0;
    std::uint64_t timedDecisions = 0;
    std::uint64_t timedNanoseconds = 0;
    std::int32_t retireAt = std::numeric_limits<std::int32_t>::max();
    // The turn from which the loop must look closer: retireAt while racing, any turn after.
    std::int32_t stopAt = std::numeric_limits<std::int32_t>::min();
    const TFault* retirement = nullptr;
    TCanvasRecorder* canvas = nullptr;  // a library that draws, in a race that is recorded
  };

  void Place();
  // Recorded: the race draws, keeps its answers or is traced; the others need not look each time.
  template <bool Recorded>
  [[gnu::noinline]] void Turns(std::int32_t last);
  // What the recorded brains drew in `turn` (0: their placement), into the outcome.
  void CollectCanvas(std::int32_t turn);
  void Watch(int slot, int block, std::uint8_t heading, bool wall, std::uint8_t answer);
  // The decisions until the next one timed, for a brain that has made `made`.
  std::uint32_t NextGap(std::uint64_t made);

  static std::uint8_t Call(TRacer& racer, bool wall) {
    if (const auto entry = racer.entries[wall]) [[likely]]
      return entry();
    return wall ? racer.brain->YouAreFacingAWall() : racer.brain->YouAreNotFacingAWall();
  }

  const TMaze& maze_;
  const TRaceJob& job_;
  TWorkerStatus& status_;
  TRaceOutcome& outcome_;
  TRingedWalls walls_;
  int exit_ = 0;
  std::optional<TExitDistances> distances_;  // for the trace's fewest
  std::array<TRacer, SlotCount> racers_{};
  std::int32_t turn_ = 0;
  int left_ = 0;  // ants still racing
  std::uint8_t arrivals_ = 0;
  std::uint64_t calls_ = 0;
  bool watching_ = false;
  std::optional<TClock::time_point> deadline_;
  std::uint32_t random_;
  std::chrono::nanoseconds clockCost_ = std::chrono::nanoseconds::max();
};

TLeanRace::TLeanRace(const TMaze& maze, const TBrains& brains, const TRaceJob& job,
                     TWorkerStatus& status, TRaceOutcome& outcome)
    : maze_(maze),
      job_(job),
      status_(status),
      outcome_(outcome),
      // On from the worker's count, so that no count the parent saw comes round again.
      calls_(status.calls.load(std::memory_order_relaxed)),
      watching_(job.trace || job.keepAnswers),
      random_(static_cast<std::uint32_t>(job.race) | 1u) {
  if (job.timeLimitUs > 0) deadline_ = TClock::now() + std::chrono::microseconds(job.timeLimitUs);
  Ring(maze, walls_);
  CheckBlock(maze.ExitX(), maze.ExitY());
  exit_ = maze.ExitY() * Side + maze.ExitX();
  if (job.trace) distances_.emplace(maze);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    TRacer& r = racers_[static_cast<std::size_t>(slot - 1)];
    TBrain* brain = brains[static_cast<std::size_t>(slot - 1)];
    if (!brain) throw TRangeError("Range check error: a race needs six brains");
    r.brain = brain;
    r.slot = static_cast<std::uint32_t>(slot);
    if (auto* library = dynamic_cast<TLibraryBrain*>(brain)) {
      r.reset = library->ResetEntry();
      r.entries = {library->NotFacingAWallEntry(), library->FacingAWallEntry()};
      // Drawing costs nothing but in a recorded race.
      if (job.record && library->UsesCanvas()) {
        r.canvas = &library->Canvas();
        r.canvas->Take();
        r.canvas->NewRace();
        r.canvas->SetRecording(true);
      }
    }
    r.codes = {ActivityCode(slot, TBrainEntry::YouAreNotFacingAWall),
               ActivityCode(slot, TBrainEntry::YouAreFacingAWall)};
    r.untilTimed = NextGap(0);
  }
  for (const TFault& fault : job.retire) {
    if (fault.slot < 1 || fault.slot > SlotCount) continue;
    TRacer& r = racers_[static_cast<std::size_t>(fault.slot - 1)];
    if (fault.turn < r.retireAt) {
      r.retireAt = fault.turn;
      r.retirement = &fault;
    }
  }
  // What reading the clock twice costs by itself is not the brain's.
  for (int i = 0; i < 16; ++i) {
    const auto start = TClock::now();
    clockCost_ = std::min(clockCost_, std::chrono::nanoseconds(TClock::now() - start));
  }
}

TLeanRace::~TLeanRace() {
  for (TRacer& r : racers_) {
    if (r.canvas) r.canvas->SetRecording(false);
  }
}

void TLeanRace::CollectCanvas(std::int32_t turn) {
  for (int slot = 1; slot <= SlotCount; ++slot) {
    TCanvasRecorder* canvas = racers_[static_cast<std::size_t>(slot - 1)].canvas;
    if (canvas && canvas->HasOps()) outcome_.canvas.push_back({turn, slot, canvas->Take()});
  }
}

void TLeanRace::Run() {
  Place();
  if (job_.record) CollectCanvas(0);
  const std::int32_t last =
      job_.lastTurn > 0 ? std::min(job_.maxTurns, job_.lastTurn) : job_.maxTurns;
  if (job_.record || watching_) {
    Turns<true>(last);
  } else {
    Turns<false>(last);
  }
  outcome_.turns = turn_;
  for (std::size_t i = 0; i < SlotCount; ++i) {
    TSlotOutcome& out = outcome_.bySlot[i];
    out.decisions = racers_[i].decisions;
    out.invalid = racers_[i].invalid;
    out.timedDecisions = racers_[i].timedDecisions;
    out.timedNanoseconds = racers_[i].timedNanoseconds;
  }
}

void TLeanRace::Place() {
  status_.step.store(0, std::memory_order_relaxed);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    TRacer& r = racers_[static_cast<std::size_t>(slot - 1)];
    TSlotOutcome& out = outcome_.bySlot[static_cast<std::size_t>(slot - 1)];
    const std::int32_t x = CheckedAdd(maze_.StartX(), slot - 1);
    CheckBlock(x, maze_.StartY());
    r.block = maze_.StartY() * Side + x;
    r.heading = static_cast<std::uint8_t>(TDirection::North);
    if (r.retireAt <= 0) {
      out.fault = *r.retirement;
      continue;
    }
    const std::uint32_t code = ActivityCode(slot, TBrainEntry::Reset);
    status_.calls.store(++calls_, std::memory_order_relaxed);
    status_.activity.store(code, std::memory_order_relaxed);
    const std::uint64_t forks = StrayForks();
    try {
      const TCanvasRecorder::TCall drawing(r.canvas);
      if (r.reset) {
        TBrainNameBuffer name{};
        r.reset(name.data());
        out.name = DecodeBrainName(name);
      } else {
        out.name = r.brain->Reset();
      }
    } catch (...) {
      status_.activity.store(0, std::memory_order_relaxed);
      out.fault = Forked(forks) ? FaultAt(code, 0, std::string(ForkedCopyFault))
                                : FaultAt(code, 0, "threw an exception", Thrown());
      continue;
    }
    status_.activity.store(0, std::memory_order_relaxed);
    if (Forked(forks)) [[unlikely]] {
      out.name.clear();  // as for any Reset that faulted
      out.fault = FaultAt(code, 0, std::string(ForkedCopyFault));
      continue;
    }
    r.racing = true;
    r.stopAt = r.retireAt;
    ++left_;
  }
  // The record's faults of the placement, in the order the slots are placed.
  if (!job_.keepAnswers) return;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::optional<TFault>& fault = outcome_.bySlot[static_cast<std::size_t>(slot - 1)].fault;
    if (fault) outcome_.faults.push_back({slot, 0, TBrainEntry::Reset, fault->Reason()});
  }
}

template <bool Recorded>
void TLeanRace::Turns(std::int32_t last) {
  // The loop works on copies the brains cannot reach, so that the compiler need not reload them
  // after every call into a library; they go back to the members at the end.
  std::array<TRacer, SlotCount> racers = racers_;
  TWorkerStatus& status = status_;
  const bool recording = job_.record;
  const bool watching = watching_;
  // The count of calls published is the turn's base plus the slot: it moves on with each call as
  // a count would, without one more number carried from call to call.
  const std::uint64_t callsBefore = calls_ - static_cast<std::uint64_t>(turn_) * 8u;
  // The forks seen by the end of the last call: a brain that forked moves the count on.
  std::uint64_t forks = StrayForks();
  const auto slotOf = [](const TRacer& r) { return static_cast<int>(r.slot); };
  const auto retire = [&](int slot, TRacer& r, const TFault& fault, bool wall) {
    if (r.racing) --left_;
    r.racing = false;
    r.stopAt = std::numeric_limits<std::int32_t>::min();
    outcome_.bySlot[static_cast<std::size_t>(slot - 1)].fault = fault;
    if (job_.keepAnswers) {
      outcome_.faults.push_back(
          {slot, turn_, wall ? TBrainEntry::YouAreFacingAWall : TBrainEntry::YouAreNotFacingAWall,
           fault.Reason()});
    }
  };
  const auto wallAhead = [this](const TRacer& r) {
    const int ahead = r.block + Step[r.heading & 3u];
    if (static_cast<unsigned>(ahead) >= walls_.size()) [[unlikely]]
      RaiseOutsideMaze(ahead % Side, ahead / Side);
    return walls_[static_cast<std::size_t>(ahead)];
  };
  while (left_ > 0 && turn_ < last) {
    if (deadline_ && TClock::now() >= *deadline_) {
      outcome_.timeUp = true;
      break;
    }
    turn_ = CheckedAdd(turn_, 1);
    const std::int32_t turn = turn_;
    status.step.store(turn, std::memory_order_relaxed);
    const std::uint64_t turnCalls = callsBefore + static_cast<std::uint64_t>(turn) * 8u;
    if (Recorded && job_.keepAnswers) {
      TRecordedTurn unasked;
      unasked.fill(NotAsked);
      outcome_.answers.push_back(unasked);
    }
    for (TRacer& r : racers) {
      if (turn >= r.stopAt) [[unlikely]] {
        if (!r.racing) continue;
        retire(slotOf(r), r, *r.retirement, wallAhead(r));
        break;  // the turn ended at this step when the fault happened
      }
      const int ahead = r.block + Step[r.heading & 3u];
      if (static_cast<unsigned>(ahead) >= walls_.size()) [[unlikely]]
        RaiseOutsideMaze(ahead % Side, ahead / Side);
      const bool wall = walls_[static_cast<std::size_t>(ahead)];
      status.calls.store(turnCalls + r.slot, std::memory_order_relaxed);
      status.activity.store(r.codes[wall], std::memory_order_relaxed);
      std::uint8_t answer;
      // A brain draws only on this thread and during this call; none at all unless recorded. Not
      // a TCall: its cleanup would cost every decision.
      TCanvasRecorder* outer = nullptr;
      if (Recorded && r.canvas) outer = TCanvasRecorder::Enter(r.canvas);
      try {
        if (--r.untilTimed != 0) [[likely]] {
          answer = Call(r, wall);
        } else {
          r.untilTimed = NextGap(r.decisions);
          const auto start = TClock::now();
          answer = Call(r, wall);
          const auto took = std::chrono::nanoseconds(TClock::now() - start);
          r.timedNanoseconds += static_cast<std::uint64_t>(std::max(took - clockCost_, {}).count());
          ++r.timedDecisions;
        }
      } catch (...) {
        if (Recorded && r.canvas) TCanvasRecorder::Leave(outer);
        status.activity.store(0, std::memory_order_relaxed);
        const bool forked = Forked(forks);
        forks = StrayForks();
        retire(slotOf(r), r,
               forked ? FaultAt(r.codes[wall], turn, std::string(ForkedCopyFault))
                      : FaultAt(r.codes[wall], turn, "threw an exception", Thrown()),
               wall);
        break;  // as the window's turn ends at a brain's fault
      }
      if (Recorded && r.canvas) TCanvasRecorder::Leave(outer);
      status.activity.store(0, std::memory_order_relaxed);
      if (StrayForks() != forks) [[unlikely]] {
        const bool forked = ForkedCopyCameBack();
        forks = StrayForks();
        if (forked) {
          retire(slotOf(r), r, FaultAt(r.codes[wall], turn, std::string(ForkedCopyFault)), wall);
          break;
        }
      }
      ++r.decisions;
      switch (answer) {
        case AnswerAdvance:
          if (wall) break;  // accepted, and the turn is lost
          if (ahead == exit_) {
            // Home: it keeps its last block, as the window's ant does.
            r.racing = false;
            r.stopAt = std::numeric_limits<std::int32_t>::min();
            --left_;
            TSlotOutcome& out = outcome_.bySlot[static_cast<std::size_t>(slotOf(r) - 1)];
            out.arrived = true;
            out.turn = turn;
            out.order = ++arrivals_;
          } else {
            r.block = ahead;
          }
          break;
        case AnswerLeft:
          r.heading = static_cast<std::uint8_t>((r.heading + 3u) & 3u);
          break;
        case AnswerRight:
          r.heading = static_cast<std::uint8_t>((r.heading + 1u) & 3u);
          break;
        default:
          ++r.invalid;
      }
      if (Recorded && watching) Watch(slotOf(r), r.block, r.heading, wall, answer);
    }
    if (Recorded && recording) CollectCanvas(turn);
  }
  racers_ = racers;
  calls_ = callsBefore + static_cast<std::uint64_t>(turn_) * 8u + 8u;
}

void TLeanRace::Watch(int slot, int block, std::uint8_t heading, bool wall, std::uint8_t answer) {
  if (job_.keepAnswers) outcome_.answers.back()[static_cast<std::size_t>(slot - 1)] = answer;
  if (job_.trace && (job_.traceSlots >> (slot - 1) & 1u)) {
    // Home is no advance away, though the ant keeps its last block.
    const std::int16_t fewest = outcome_.bySlot[static_cast<std::size_t>(slot - 1)].arrived
                                    ? std::int16_t{0}
                                    : distances_->Ringed(block);
    AppendTraceRow(outcome_.trace, job_.race, turn_, slot, wall, answer, block % Side, block / Side,
                   static_cast<TDirection>(heading),
                   fewest < 0 ? std::nullopt : std::optional<std::int32_t>(fewest));
  }
}

// Gaps of 1 to 128 decisions, at random so that no brain's rhythm lines up with them; of up to
// 4096 once a brain has a sample of a hundred or so, since reading the clock takes longer than a
// quick brain's decision.
std::uint32_t TLeanRace::NextGap(std::uint64_t made) {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return 1 + (random_ & (made < WideGapsAfter ? 127u : 4095u));
}

}  // namespace

void RunLeanRace(const TMaze& maze, const TBrains& brains, const TRaceJob& job,
                 TWorkerStatus& status, TRaceOutcome& outcome) {
  TLeanRace(maze, brains, job, status, outcome).Run();
}

}  // namespace skitterun
