#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "ants.h"
#include "brain.h"
#include "maze/consts.h"
#include "maze/grid.h"
#include "race_window.h"

namespace skitterun {

using TBrains = std::array<TBrain*, SlotCount>;

// What the race tells an onlooker (the headless runner's trace and statistics); all optional.
class TRaceObserver {
 public:
  virtual ~TRaceObserver() = default;
  // Slot 1..6 was asked (facing a wall or not) and answered; `ant` is its state after the answer.
  virtual void OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) = 0;
  virtual void OnArrival(int slot) = 0;
  // A turn begins: the counter has moved on and no brain has been asked yet.
  virtual void OnTurn() {}
  // A placement begins: the previous race's ants are out of view and the lounge is empty.
  virtual void OnStartOver() {}
  // Slot 1..6 stands on the start line, named as its Reset said.
  virtual void OnPlacement(int /*slot*/, const std::string& /*name*/) {}
  // Slot 1..6's brain failed in `entry` and sits out the rest of the race; `reason` is how, as
  // TBrainError::Fault says it. In Reset: its ant is not placed.
  virtual void OnFault(int /*slot*/, TBrainEntry /*entry*/, const std::string& /*reason*/) {}
  // Just after OnFault for a crash whose place is known: its frames, innermost first.
  virtual void OnFaultFrames(int /*slot*/, const std::vector<std::string>& /*frames*/) {}
  // Asked once, when the observer is set: a call per decision costs a trivial race a tenth of its
  // speed, and an onlooker that counts only turns and arrivals can do without it.
  virtual bool WantsDecisions() const { return true; }
};

// The six racers on the current maze: placement one slot per tick, then turns until all six are
// home. Timers and controls belong to the window, which the race drives through TRaceWindow.
class TRace {
 public:
  TRace(const TMaze& maze, TAntPainter& antPainter, const TBrains& brains, TRaceWindow& window);

  std::array<TAnt, SlotCount> Racers{};  // slot s is Racers[s - 1]
  // Slots whose brain failed in this race: they are asked no more, their ants stay where they were.
  std::array<bool, SlotCount> Retired{};
  std::uint8_t WinnerCount = 0;
  std::uint8_t PlacementIndex = 0;  // the next slot to place, 0-based; 6 when all are placed
  bool PlacementIdle = true;
  bool TurnIdle = true;

  // The turn counter as shown: a decimal number, "0" when a placement starts or a maze is loaded.
  const std::string& CallCount() const { return callCount_; }

  // Begins a placement on the current maze; `erase` removes the previous race's ants from view
  // first (not after a generation, which has painted every block afresh).
  void StartOver(bool erase);
  // Places the next slot: its brain's Reset, its name, its ant on the start line heading North.
  void RandomizeTimerTimer();
  // One turn: each unfinished ant in slot order is asked about the block ahead and acts. A brain's
  // fault (TBrainError) retires its slot and ends the turn there; it is raised again to the caller.
  // So does a fault in Reset, its ant not placed.
  void DoTurn();
  // The sixth arrival, or the last ant still racing home: stop the turn timer and switch the
  // controls to the race-over state.
  void RaceOver();
  // Ants home or retired; the race is over at six.
  int Done() const;
  // A load prepares the placement itself: counter "0", no winners, placement from slot 1.
  void ResetForLoad();
  // A replay picks the race up where a recording left it: the counter as it read then. Racers,
  // WinnerCount and PlacementIndex are set directly.
  void ResumeAt(std::string callCount) { callCount_ = std::move(callCount); }

  void SetObserver(TRaceObserver* observer) {
    observer_ = observer;
    decisionObserver_ = observer && observer->WantsDecisions() ? observer : nullptr;
  }

  const TMaze& Maze() const { return maze_; }
  TAntPainter& AntPainter() const { return antPainter_; }

 private:
  friend class TAnt;
  void Arrived(TAnt& ant);
  void Decide(int slot);
  // The slot's brain failed: it races no more.
  void Retire(int slot, TBrainEntry entry, const TBrainError& error);
  // An ant left block (x, y), erasing it: a retired ant that stands there shows again.
  void Uncover(std::int32_t x, std::int32_t y);

  const TMaze& maze_;
  TAntPainter& antPainter_;
  TBrains brains_;
  TRaceWindow& window_;
  TRaceObserver* observer_ = nullptr;
  TRaceObserver* decisionObserver_ = nullptr;  // observer_, when it wants every decision
  std::string callCount_ = "0";
};

// The message for an invalid answer. Slot 4's form names the byte and has no full stop; that is how
// its message has always read.
std::string InvalidAnswerMessage(int slot, std::uint8_t answer);

// A whole race without timers or a window: place all six, then turn until every ant is home or
// retired, or `maxTurns` turns. Returns the number of turns taken.
std::int32_t RunRace(TRace& race, std::int32_t maxTurns);

}  // namespace skitterun
