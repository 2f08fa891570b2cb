#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "maze/grid.h"
#include "maze/scene.h"
#include "race/race.h"
#include "race_record.h"

namespace skitterun {

// One slot's decision as the history keeps it.
struct TDecision {
  std::int32_t turn = 0;
  bool facingWall = false;
  std::uint8_t answer = 0;
  std::int32_t x = 0;  // the ant after the answer
  std::int32_t y = 0;
  TDirection heading{};
  friend bool operator==(const TDecision&, const TDecision&) = default;
};

// The race at the end of a turn (and of the placements that came after it).
struct TRaceMoment {
  std::int32_t turn = 0;
  std::array<TAnt, SlotCount> racers{};
  std::uint8_t winners = 0;
  std::uint8_t placed = 0;  // slots placed in this race, from slot 1
  TBoardScene scene;
};

// One slot at a moment, as the inspector shows it.
struct TSlotFigures {
  bool placed = false;
  std::int32_t decisions = 0;  // turns it was asked in
  std::int32_t advances = 0;   // 'A' in the open: a block on, or home
  std::int32_t bumps = 0;      // 'A' facing a wall: the turn is lost
  std::int32_t turns = 0;      // 'L' and 'R'
  std::int32_t invalid = 0;    // anything else
  TAnt ant;
  std::int32_t arrival = 0;  // the turn it came home in; 0 while on its way
  std::uint8_t order = 0;    // its place in the lounge
  // Its brain's fault, which retired it from the race: "Crashed at turn 100 in ..."; empty if none.
  std::string fault;
  std::vector<std::string> frames;  // where it crashed, innermost first, when that is known
  bool failedReset = false;         // the fault came in Reset: the ant was never placed
};

// Every turn of the current race, kept so that the board of any earlier turn can be shown again
// without asking a brain: the maze, the names, each slot's block, heading and answer per turn (four
// bytes a decision: a 100,000-turn race takes about 2.6 MB, 2.4 MB of it decisions), the
// placements, and every CheckpointEvery turns what the race and the board held then (the rest of
// the 2.6 MB, each slot's answers counted among it). A moment is the nearest checkpoint raced on
// with the recorded answers, through the race's own code; the trails come from when each block and
// step was first reached.
//
// It follows one race as its observer (Follow, then SetObserver): each placement (OnStartOver, or
// Begin after a load) starts it afresh. The race's ants must draw through the ledger it follows, so
// that a checkpoint knows which sprites are in view. A placement's start finds a clean board: a
// generation or load has repainted it, or Start Over has blanked every ant's block and emptied
// the lounge.
class TRaceHistory final : public TRaceObserver {
 public:
  static constexpr std::int32_t CheckpointEvery = 512;

  TRaceHistory();
  ~TRaceHistory() override;
  TRaceHistory(const TRaceHistory&) = delete;
  TRaceHistory& operator=(const TRaceHistory&) = delete;

  void Follow(const TRace& race, TSpriteLedger& ledger);
  // A race is about to be placed on the followed race's maze.
  void Begin();

  // A record's race, raced again from its answers. Raises TRecordError naming `source` when its
  // answers do not fit its maze.
  static std::unique_ptr<TRaceHistory> FromRecord(const TRaceRecord& record,
                                                  const std::string& source);
  // The same, taking the record's turns and letting go of each once kept here: a long record is
  // not held twice over. The record is left without its turns.
  static std::unique_ptr<TRaceHistory> TakeRecord(TRaceRecord& record, const std::string& source);

  bool Started() const { return started_; }
  // Turns begun since the placement started.
  std::int32_t Turns() const { return static_cast<std::int32_t>(turns_.size()); }
  const TMaze& Maze() const { return maze_; }
  // What the slot's placement said; empty before it.
  const std::string& Name(int slot) const;
  // The slot files, when the history knows them (a record does); empty otherwise.
  const std::string& File(int slot) const;

  // The race at the end of `turn`, 0 .. Turns(); raises TRangeError outside.
  TRaceMoment MomentAt(std::int32_t turn) const;
  TTrails TrailsAt(std::int32_t turn) const;
  // The trails now, kept up to date turn by turn.
  const TTrails& Trails() const { return trails_; }
  TSlotFigures FiguresAt(int slot, const TRaceMoment& moment) const;
  // The slot's last `count` decisions up to the end of `turn`, oldest first.
  std::vector<TDecision> DecisionsUpTo(int slot, std::int32_t turn, std::size_t count) const;
  // The slot's decision in `turn`, 1 .. Turns(); none when it was not asked then.
  std::optional<TDecision> DecisionIn(int slot, std::int32_t turn) const;
  // The turn the slot's ant came home in; 0 while it is on its way.
  std::int32_t Arrival(int slot) const;
  // Moves on at every placement's start: a look at the history can tell another race from more of
  // the same.
  std::uint64_t RaceCount() const { return raceCount_; }
  // What the history holds, in bytes.
  std::size_t MemoryBytes() const;

  void OnStartOver() override { Begin(); }
  void OnPlacement(int slot, const std::string& name) override;
  void OnTurn() override;
  void OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) override;
  void OnArrival(int slot) override;
  void OnFault(int slot, TBrainEntry entry, const std::string& reason) override;
  void OnFaultFrames(int slot, const std::vector<std::string>& frames) override;

 private:
  class TReplay;
  using TPacked = std::uint32_t;  // x, y, heading, answer, facing a wall, asked
  struct TPlacement {
    std::int32_t turn;
    std::int32_t decisions;  // of that turn, before it
    int slot;
    std::string name;
    bool failed = false;  // its Reset failed, for the reason in `name`
  };
  struct TFault {
    std::int32_t turn;
    int slot;
    TBrainEntry entry;
    std::string reason;
    std::vector<std::string> frames;
  };
  // A slot's answers counted from the placement's start, as FiguresAt gives them.
  struct TTally {
    std::int32_t decisions = 0;
    std::int32_t advances = 0;
    std::int32_t bumps = 0;
    std::int32_t turns = 0;
    std::int32_t invalid = 0;
  };
  struct TCheckpoint {
    std::int32_t turn;
    std::array<TTally, SlotCount> tallies;  // up to the end of `turn`
    std::array<TAnt, SlotCount> racers;
    std::uint8_t winners;
    std::uint8_t placementIndex;
    std::array<bool, SlotCount> retired;
    std::size_t placements;
    std::vector<TSpriteMark> sprites;
  };
  // The turn each block and step was first reached, per slot; Never when it was not.
  struct TFirstVisits {
    std::array<std::int32_t, MazeSize * MazeSize> block;
    std::array<std::int32_t, MazeSize * MazeSize> east;
    std::array<std::int32_t, MazeSize * MazeSize> south;
  };

  // A record raced again into a new history, from `taken` when given.
  static std::unique_ptr<TRaceHistory> Raced(const TRaceRecord& record, const std::string& source,
                                             TRecordedTurns* taken);
  static TPacked Pack(const TAnt& ant, std::uint8_t answer, bool facingWall);
  static TDecision Unpack(std::int32_t turn, TPacked packed);
  TPacked Entry(std::int32_t turn, int slot) const;
  const TFault* FaultOf(int slot) const;
  TCheckpoint Capture(std::int32_t turn) const;
  // The checkpoint nearest before the end of `turn`.
  const TCheckpoint& Nearest(std::int32_t turn) const;
  // The slot's tally up to the end of `turn`, from the nearest checkpoint.
  TTally TallyAt(int slot, std::int32_t turn) const;
  void Visit(int slot, int x, int y);
  void Step(int slot, int x0, int y0, int x1, int y1);

  const TRace* race_ = nullptr;
  TSpriteLedger* ledger_ = nullptr;
  bool started_ = false;
  std::uint64_t raceCount_ = 0;
  TMaze maze_;
  std::array<std::string, SlotCount> names_;
  std::array<std::string, SlotCount> files_;
  std::deque<std::array<TPacked, SlotCount>> turns_;  // turn t at t - 1
  std::int32_t decisionsThisTurn_ = 0;
  std::vector<TPlacement> placements_;
  std::vector<TFault> faults_;            // in the order they came
  std::vector<TCheckpoint> checkpoints_;  // checkpoint i holds turn i * CheckpointEvery
  std::array<std::int32_t, SlotCount> arrival_{};
  std::array<std::uint8_t, SlotCount> order_{};
  std::uint8_t arrivals_ = 0;
  std::array<bool, SlotCount> placed_{};
  std::array<std::array<std::int32_t, 2>, SlotCount> at_{};  // each placed ant's block
  std::vector<TFirstVisits> visits_;                         // by slot - 1
  TTrails trails_;
};

}  // namespace skitterun
