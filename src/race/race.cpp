/*
 * Runs a race of six ants, each steered by its brain, in two phases. StartOver clears the counts,
 * then each RandomizeTimerTimer call places one slot; after that each DoTurn has Decide ask the
 * racing brains in slot order and act on the answers. An ant leaves the race by arriving, which
 * raises WinnerCount, or by its brain's fault, which sets its Retired flag, and RaceOver runs once
 * Done, the sum of both, reaches six. A fault is recorded first and then thrown on, so a caller
 * must catch TBrainError, as RunRace does, to carry on.
 */
#include "race.h"

#include <string>

#include "base/errors.h"
#include "maze/util.h"

namespace skitterun {

namespace {

// Holds a re-entry guard down for one tick or turn and releases it on every way out, a brain's
// fault included, so later ticks and turns still run.
class TGuard {
 public:
  // The destructor sets the flag to true rather than to its earlier value, so callers must test it
  // before making a guard.
  explicit TGuard(bool& idle) : idle_(idle) { idle_ = false; }
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;
  ~TGuard() { idle_ = true; }

 private:
  bool& idle_;
};

}  // namespace

std::string InvalidAnswerMessage(int slot, std::uint8_t answer) {
  const std::string prefix = "Ant #" + std::to_string(slot);
  // The answer goes in as a raw character, not as a number: 65 from slot 4 reads "Ant #4 reports
  // Error A".
  if (slot == 4) return prefix + " reports Error " + std::string(1, static_cast<char>(answer));
  return prefix + " reports an Error.";
}

TRace::TRace(const TMaze& maze, TAntPainter& antPainter, const TBrains& brains, TRaceWindow& window)
    : maze_(maze), antPainter_(antPainter), brains_(brains), window_(window) {
  // Checked once here because placement and Decide dereference these pointers without a test.
  for (TBrain* brain : brains_) {
    if (!brain) throw TRangeError("Range check error: a race needs six brains");
  }
}

void TRace::StartOver(bool erase) {
  window_.SetEnabled(TControl::RestartButton, false);
  if (erase) {
    for (const TAnt& ant : Racers) {
      if (ant.Placed()) ant.Erase(antPainter_);
    }
  }
  maze_.Painter().DrawWinnersLounge();
  callCount_ = "0";
  window_.SetCallCount(callCount_);
  WinnerCount = 0;
  PlacementIndex = 0;
  Retired = {};
  if (observer_) observer_->OnStartOver();
  // Comes last, so that the first tick finds the counts cleared and PlacementIndex at 0.
  window_.SetPlacementTimer(true);
}

void TRace::ResetForLoad() {
  callCount_ = "0";
  window_.SetCallCount(callCount_);
  WinnerCount = 0;
  PlacementIndex = 0;
  Retired = {};
}

void TRace::RandomizeTimerTimer() {
  // A tick that comes in while a brain's Reset is still running is dropped, so no slot is placed
  // twice.
  if (!PlacementIdle) return;
  const TGuard guard(PlacementIdle);
  if (PlacementIndex >= SlotCount) {
    // Past the sixth it keeps counting, as a byte that can never reach its limit between
    // placements.
    if (PlacementIndex < 255) ++PlacementIndex;
    return;
  }
  const int slot = PlacementIndex + 1;
  // The slot is placed, or its brain's fault retired it: either way the next tick places the next.
  const auto placed = [&] {
    ++PlacementIndex;
    if (slot != SlotCount) return;
    window_.SetPlacementTimer(false);
    for (TControl c : {TControl::RunButton, TControl::StepButton, TControl::GenerateButton,
                       TControl::LoadButton, TControl::SaveButton}) {
      window_.SetEnabled(c, true);
    }
    // When all six brains fail in Reset, no turn will come to end the race, so it has to end here.
    if (Done() == SlotCount) RaceOver();
  };
  std::string name;
  try {
    name = brains_[PlacementIndex]->Reset();
  } catch (const TBrainError& e) {
    // Not placed: no block, nothing to draw or erase.
    Racers[PlacementIndex] = TAnt{};
    // Must precede placed(), whose Done() check has to include this slot when it is the sixth.
    Retire(slot, TBrainEntry::Reset, e);
    placed();
    throw;
  }
  window_.SetBrainName(slot, name);
  Racers[PlacementIndex].Init(CheckedAdd(maze_.StartX(), PlacementIndex), maze_.StartY(),
                              RacerColors[PlacementIndex], TDirection::North, antPainter_);
  if (observer_) observer_->OnPlacement(slot, name);
  placed();
}

void TRace::Retire(int slot, TBrainEntry entry, const TBrainError& error) {
  Retired.at(static_cast<std::size_t>(slot - 1)) = true;
  if (!observer_) return;
  observer_->OnFault(slot, entry, error.Fault());
  if (!error.Frames().empty()) observer_->OnFaultFrames(slot, error.Frames());
}

void TRace::Uncover(std::int32_t x, std::int32_t y) {
  for (std::size_t i = 0; i < Racers.size(); ++i) {
    const TAnt& ant = Racers[i];
    if (Retired[i] && ant.Placed() && ant.X == x && ant.Y == y) ant.Draw(antPainter_);
  }
}

int TRace::Done() const {
  // No slot is counted twice, because DoTurn asks neither finished nor retired ants: four home and
  // two retired make six.
  int done = WinnerCount;
  for (const bool retired : Retired) done += retired;
  return done;
}

void TRace::Decide(int slot) {
  TAnt& ant = Racers[static_cast<std::size_t>(slot - 1)];
  TBrain& brain = *brains_[static_cast<std::size_t>(slot - 1)];
  const TDelta d = DeltaOf(ant.Direction);
  const bool facingWall = maze_.Maze(CheckedAdd(ant.X, d.dx), CheckedAdd(ant.Y, d.dy));
  const TBrainEntry entry =
      facingWall ? TBrainEntry::YouAreFacingAWall : TBrainEntry::YouAreNotFacingAWall;
  std::uint8_t answer = 0;
  try {
    answer = facingWall ? brain.YouAreFacingAWall() : brain.YouAreNotFacingAWall();
  } catch (const TBrainError& e) {
    // In view where it stopped, even if an ant that left its block this turn erased it.
    ant.Draw(antPainter_);
    Retire(slot, entry, e);
    // This may have been the last ant still racing, and the throw below leaves no later point in
    // the turn to notice it.
    if (Done() == SlotCount) RaceOver();
    throw;
  }
  // Kept from before the move, because Uncover needs the block the ant left. A plain turn on the
  // spot changes neither position nor Finished and uncovers nothing.
  const std::int32_t x = ant.X, y = ant.Y;
  bool valid = true;
  switch (answer) {
    case AnswerAdvance:
      if (!facingWall) ant.Advance(*this);  // at a wall: accepted, and the turn is lost
      break;
    case AnswerLeft:
      ant.TurnLeft(antPainter_);
      break;
    case AnswerRight:
      ant.TurnRight(antPainter_);
      break;
    default:
      valid = false;
  }
  if (ant.X != x || ant.Y != y || ant.Finished) Uncover(x, y);
  if (decisionObserver_) decisionObserver_->OnDecision(slot, facingWall, answer, ant);
  // An invalid answer costs the ant its turn but does not retire it, and the observer has already
  // been told of it.
  if (!valid) window_.ShowMessage(InvalidAnswerMessage(slot, answer));
}

void TRace::DoTurn() {
  if (!TurnIdle) return;
  const TGuard guard(TurnIdle);
  callCount_ = IncStr(callCount_);
  window_.SetCallCount(callCount_);
  if (observer_) observer_->OnTurn();
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    // A fault thrown by Decide leaves this loop: if slot 3 fails at turn 10, slots 4 to 6 are next
    // asked at turn 11.
    if (!Racers[i].Finished && !Retired[i]) Decide(slot);
  }
}

void TRace::Arrived(TAnt& ant) {
  // Tested before the increment, since the byte would otherwise wrap from 255 to 0.
  if (WinnerCount == 255) throw TOverflowError("Integer overflow");
  ++WinnerCount;
  ant.Erase(antPainter_);
  antPainter_.DrawAnt(ArrivalLeft(WinnerCount), ArrivalTop, ant.Color, TDirection::North);
  // The slot comes from the ant's position in the array, so the ant must be an element of Racers:
  // the third one gives 3.
  if (observer_) observer_->OnArrival(static_cast<int>(&ant - Racers.data()) + 1);
  if (Done() == SlotCount) RaceOver();
}

void TRace::RaceOver() {
  window_.StopTurnTimer();
  window_.SetEnabled(TControl::RunButton, false);
  window_.SetEnabled(TControl::StepButton, false);
  window_.SetEnabled(TControl::RestartButton, true);
  window_.SetEnabled(TControl::StopButton, false);
  window_.SetEnabled(TControl::GenerateButton, true);
  window_.SetEnabled(TControl::LoadButton, true);
  window_.SetEnabled(TControl::SaveButton, true);
}

// A turn cut short by a fault still counts towards maxTurns, and a limit of zero or less places
// the ants and returns 0. Exceptions other than TBrainError pass through to the caller.
std::int32_t RunRace(TRace& race, std::int32_t maxTurns) {
  // A brain's fault has retired its slot; the others race on, as in the runner.
  const auto step = [](auto&& call) {
    try {
      call();
    } catch (const TBrainError&) {
    }
  };
  race.StartOver(false);
  while (race.PlacementIndex < SlotCount) step([&] { race.RandomizeTimerTimer(); });
  std::int32_t turns = 0;
  while (race.Done() < SlotCount && turns < maxTurns) {
    step([&] { race.DoTurn(); });
    ++turns;
  }
  return turns;
}

}  // namespace skitterun
