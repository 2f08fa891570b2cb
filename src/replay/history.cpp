/*
 * Records a race through observer calls and rebuilds the board of an earlier turn from what it
 * kept. Begin clears the old race and takes checkpoint 0; after that OnTurn opens an entry,
 * OnDecision packs the answers into it, and placements, faults and arrivals are stamped with the
 * turn they came in. To look back, MomentAt hands the nearest checkpoint to TReplay, which runs a
 * second race on the recorded answers, while the trails come from first-visit turns and the counts
 * from checkpoint tallies. Recording needs the followed race and ledger; looking back needs
 * neither.
 */
#include "history.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "base/errors.h"
#include "maze/util.h"
#include "replay_brain.h"

namespace skitterun {

namespace {

// Greater than any real turn, so an unreached block fails every `<= turn` test and loses its first
// std::min; PlaceUpTo also takes it as no limit on decisions.
constexpr std::int32_t Never = std::numeric_limits<std::int32_t>::max();

// x fills bits 0-5, y bits 6-11, the heading 12-13, the answer 14-21. An entry of zero lacks
// AskedBit and so means the slot was not asked.
constexpr unsigned HeadingShift = 12;
constexpr unsigned AnswerShift = 14;
constexpr std::uint32_t WallBit = 1u << 22;
constexpr std::uint32_t AskedBit = 1u << 23;

std::size_t Cell(int x, int y) {
  CheckBlock(x, y);
  return static_cast<std::size_t>(y - 1) * MazeSize + static_cast<std::size_t>(x - 1);
}

// The replay asked something the live race never did: the two have parted, and no picture of it
// can be trusted.
class TReplayDiverged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// Races the recorded answers on from a checkpoint through the race's own code, on a ledger
// instead of pixels, applying each placement where it came between the decisions.
class TRaceHistory::TReplay final : public TRaceObserver, TReplayAnswers {
 public:
  TReplay(const TRaceHistory& history, const TCheckpoint& from)
      : history_(history),
        brains_(*this),
        race_(history.maze_, ledger_, brains_.Pointers(), window_),
        turn_(from.turn),
        next_(from.placements) {
    ledger_.SetMarks(from.sprites);
    race_.Racers = from.racers;
    race_.WinnerCount = from.winners;
    race_.PlacementIndex = from.placementIndex;
    race_.Retired = from.retired;
    race_.ResumeAt(std::to_string(from.turn));
    race_.SetObserver(this);
  }

  TRaceMoment RunTo(std::int32_t turn) {
    // Checkpoint 0 is captured before any placement, so the slots placed in turn 0 are caught up
    // here. A later checkpoint is captured as the next turn opens and already counts its own
    // turn's placements.
    PlaceUpTo(turn_, Never);
    while (turn_ < turn) {
      try {
        race_.DoTurn();
      } catch (const TTurnEnded&) {
        // as the live turn did
      } catch (const TReplayDiverged&) {
        // Caught ahead of std::exception, its base, or a replay that has left the race would pass
        // for an error of the live turn.
        throw;
      } catch (const std::exception&) {
        // an error that ended the live turn at the same point, before any brain was asked
      }
      PlaceUpTo(turn_, Never);
    }
    TRaceMoment moment;
    moment.turn = turn;
    moment.racers = race_.Racers;
    moment.winners = race_.WinnerCount;
    moment.placed = std::min<std::uint8_t>(race_.PlacementIndex, SlotCount);
    moment.scene.sprites = ledger_.Marks();
    moment.scene.trails = history_.TrailsAt(turn);
    return moment;
  }

  void OnTurn() override {
    ++turn_;
    decisions_ = 0;
    PlaceUpTo(turn_, 0);
  }
  void OnDecision(int, bool, std::uint8_t, const TAnt&) override {
    ++decisions_;
    PlaceUpTo(turn_, decisions_);
  }
  void OnArrival(int) override {}

 private:
  // PlaceUpTo sets name_ and failed_ before it fires the timer; for a failed Reset name_ holds the
  // reason, not a name.
  std::string Name(int) override {
    if (failed_) RaiseRecordedFault(name_);
    return name_;
  }

  // Answers from the entry of the turn being replayed. An unasked entry means the live turn got no
  // answer here: a fault recorded for this turn is raised again, otherwise the turn is ended.
  std::uint8_t Answer(int slot, TBrainEntry entry) override {
    const TPacked packed = history_.Entry(turn_, slot);
    if (!(packed & AskedBit)) {
      const TFault* fault = history_.FaultOf(slot);
      if (fault && fault->turn == turn_) RaiseRecordedFault(fault->reason);
      throw TTurnEnded{};
    }
    if (((packed & WallBit) != 0) != (entry == TBrainEntry::YouAreFacingAWall))
      throw TReplayDiverged("the replay of turn " + std::to_string(turn_) + " left the race");
    return static_cast<std::uint8_t>(packed >> AnswerShift);
  }

  // The placements that came before the given point of a turn.
  void PlaceUpTo(std::int32_t turn, std::int32_t decisions) {
    const auto& placements = history_.placements_;
    while (next_ < placements.size()) {
      const TPlacement& p = placements[next_];
      // A placement recorded in turn 3 after 2 decisions waits through the calls (3, 0) and (3, 1)
      // and is made at (3, 2).
      if (p.turn > turn || (p.turn == turn && p.decisions > decisions)) return;
      if (race_.PlacementIndex + 1 != p.slot)
        throw TReplayDiverged("the replay placed slots out of their order");
      name_ = p.name;
      failed_ = p.failed;
      ++next_;
      try {
        race_.RandomizeTimerTimer();
      } catch (const TBrainError&) {
        if (!p.failed) throw;
      }
    }
  }

  const TRaceHistory& history_;
  // ledger_, brains_ and window_ stand before race_ because members are built in this order and
  // race_'s constructor is handed all three.
  TSpriteLedger ledger_;
  TReplayBrains brains_;
  TNullRaceWindow window_;
  TRace race_;
  std::int32_t turn_;
  std::int32_t decisions_ = 0;
  std::size_t next_;
  std::string name_;
  bool failed_ = false;
};

TRaceHistory::TRaceHistory() : visits_(SlotCount) {}
TRaceHistory::~TRaceHistory() = default;

void TRaceHistory::Follow(const TRace& race, TSpriteLedger& ledger) {
  race_ = &race;
  ledger_ = &ledger;
}

void TRaceHistory::Begin() {
  if (!race_ || !ledger_) throw TRangeError("Range check error: the history follows no race");
  ledger_->Clear();
  maze_.Replace(race_->Maze().Grid());
  started_ = true;
  ++raceCount_;
  names_ = {};
  turns_.clear();
  decisionsThisTurn_ = 0;
  placements_.clear();
  faults_.clear();
  checkpoints_.clear();
  arrival_ = {};
  order_ = {};
  arrivals_ = 0;
  placed_ = {};
  at_ = {};
  for (TFirstVisits& v : visits_) {
    v.block.fill(Never);
    v.east.fill(Never);
    v.south.fill(Never);
  }
  trails_ = {};
  // Taken last, when the old race's checkpoints and placements are gone. It also leaves Nearest
  // with at least one checkpoint to return in a started history.
  checkpoints_.push_back(Capture(0));
}

std::unique_ptr<TRaceHistory> TRaceHistory::FromRecord(const TRaceRecord& record,
                                                       const std::string& source) {
  return Raced(record, source, nullptr);
}

std::unique_ptr<TRaceHistory> TRaceHistory::TakeRecord(TRaceRecord& record,
                                                       const std::string& source) {
  TRecordedTurns turns = std::move(record.turns);
  record.turns.clear();
  return Raced(record, source, &turns);
}

std::unique_ptr<TRaceHistory> TRaceHistory::Raced(const TRaceRecord& record,
                                                  const std::string& source,
                                                  TRecordedTurns* taken) {
  auto history = std::make_unique<TRaceHistory>();
  TSpriteLedger ledger;
  std::optional<TRecordedRace> replay;
  if (taken) {
    replay.emplace(record, ledger, *taken);
  } else {
    replay.emplace(record, ledger);
  }
  // Following comes before observing, and both before the run, because Begin raises when there is
  // no race or ledger to read.
  history->Follow(replay->Race(), ledger);
  replay->Race().SetObserver(history.get());
  replay->Run(source);
  // The race and the ledger are locals that end with this function. With the pointers null, a
  // later Begin raises instead of reading them.
  history->race_ = nullptr;
  history->ledger_ = nullptr;
  history->files_ = record.files;
  return history;
}

const std::string& TRaceHistory::Name(int slot) const {
  return names_.at(static_cast<std::size_t>(slot - 1));
}

const std::string& TRaceHistory::File(int slot) const {
  return files_.at(static_cast<std::size_t>(slot - 1));
}

// The coordinates are checked first, as each has only six bits and an x too large would spill into
// y. For example, x 5, y 3, heading 2 and answer 65 in the open give 5 + 192 + 8192 + 1064960 +
// 8388608 = 9461957.
TRaceHistory::TPacked TRaceHistory::Pack(const TAnt& ant, std::uint8_t answer, bool facingWall) {
  CheckBlock(ant.X, ant.Y);
  return static_cast<TPacked>(ant.X) | static_cast<TPacked>(ant.Y) << 6 |
         static_cast<TPacked>(static_cast<std::uint8_t>(ant.Direction) & 3u) << HeadingShift |
         static_cast<TPacked>(answer) << AnswerShift | (facingWall ? WallBit : 0) | AskedBit;
}

TDecision TRaceHistory::Unpack(std::int32_t turn, TPacked packed) {
  TDecision d;
  d.turn = turn;
  d.x = static_cast<std::int32_t>(packed & 63u);
  d.y = static_cast<std::int32_t>(packed >> 6 & 63u);
  d.heading = static_cast<TDirection>(packed >> HeadingShift & 3u);
  d.answer = static_cast<std::uint8_t>(packed >> AnswerShift);
  d.facingWall = (packed & WallBit) != 0;
  return d;
}

TRaceHistory::TPacked TRaceHistory::Entry(std::int32_t turn, int slot) const {
  if (turn < 1 || turn > Turns() || slot < 1 || slot > SlotCount)
    throw TRangeError("Range check error: no decision of slot " + std::to_string(slot) +
                      " in turn " + std::to_string(turn));
  return turns_[static_cast<std::size_t>(turn - 1)][static_cast<std::size_t>(slot - 1)];
}

TRaceHistory::TCheckpoint TRaceHistory::Capture(std::int32_t turn) const {
  std::array<TTally, SlotCount> tallies{};
  // The checkpoint being made is not in the list yet, so TallyAt counts on from the one before:
  // for turn 1024, from 512 over turns 513 .. 1024.
  for (int slot = 1; slot <= SlotCount; ++slot)
    tallies[static_cast<std::size_t>(slot - 1)] = TallyAt(slot, turn);
  return {turn,
          tallies,
          race_->Racers,
          race_->WinnerCount,
          race_->PlacementIndex,
          race_->Retired,
          placements_.size(),
          ledger_->Marks()};
}

const TRaceHistory::TCheckpoint& TRaceHistory::Nearest(std::int32_t turn) const {
  // Turn 1300 gives 1300 / 512 = 2, the checkpoint of turn 1024. The cap matters at turn 512
  // itself: its checkpoint appears only when turn 513 opens, and until then checkpoint 0 serves.
  const std::size_t i = static_cast<std::size_t>(std::max(turn, 0) / CheckpointEvery);
  return checkpoints_.at(std::min(i, checkpoints_.size() - 1));
}

TRaceHistory::TTally TRaceHistory::TallyAt(int slot, std::int32_t turn) const {
  if (slot < 1 || slot > SlotCount)
    throw TRangeError("Range check error: no slot " + std::to_string(slot));
  if (checkpoints_.empty() || turn <= 0) return {};
  const TCheckpoint& from = Nearest(turn);
  TTally tally = from.tallies[static_cast<std::size_t>(slot - 1)];
  for (std::int32_t t = from.turn + 1; t <= turn; ++t) {
    const TPacked entry = Entry(t, slot);
    if (!(entry & AskedBit)) continue;
    ++tally.decisions;
    const auto answer = static_cast<std::uint8_t>(entry >> AnswerShift);
    if (answer == AnswerAdvance) {
      ++((entry & WallBit) ? tally.bumps : tally.advances);
    } else if (answer == AnswerLeft || answer == AnswerRight) {
      ++tally.turns;
    } else {
      ++tally.invalid;
    }
  }
  return tally;
}

void TRaceHistory::Visit(int slot, int x, int y) {
  auto& first = visits_[static_cast<std::size_t>(slot - 1)].block[Cell(x, y)];
  // Going over a block again must not move its first turn later.
  first = std::min(first, Turns());
  trails_[static_cast<std::size_t>(slot - 1)].AddBlock(x, y);
}

void TRaceHistory::Step(int slot, int x0, int y0, int x1, int y1) {
  trails_[static_cast<std::size_t>(slot - 1)].AddStep(x0, y0, x1, y1);
  // Both ends are marked no later than the step, which TrailsAt relies on: it skips a block's
  // steps when the block is unvisited.
  Visit(slot, x0, y0);
  Visit(slot, x1, y1);
  TFirstVisits& v = visits_[static_cast<std::size_t>(slot - 1)];
  // A step is kept at its end with the smaller coordinate, whichever way it was walked: (5, 3) to
  // (4, 3) goes into east at (4, 3).
  auto& first = y0 == y1 ? v.east[Cell(std::min(x0, x1), y0)] : v.south[Cell(x0, std::min(y0, y1))];
  first = std::min(first, Turns());
}

void TRaceHistory::OnPlacement(int slot, const std::string& name) {
  if (!started_) return;
  const auto i = static_cast<std::size_t>(slot - 1);
  placements_.push_back({Turns(), decisionsThisTurn_, slot, name});
  names_.at(i) = name;
  placed_[i] = true;
  const TAnt& ant = race_->Racers[i];
  at_[i] = {ant.X, ant.Y};
  Visit(slot, ant.X, ant.Y);
}

void TRaceHistory::OnTurn() {
  if (!started_) return;
  // Done before the new entry is added, so the state is that at the end of the old turn with its
  // placements. The checkpoint of turn 512 is taken here as turn 513 opens.
  if (Turns() > 0 && Turns() % CheckpointEvery == 0) checkpoints_.push_back(Capture(Turns()));
  turns_.emplace_back();
  decisionsThisTurn_ = 0;
}

void TRaceHistory::OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) {
  if (!started_ || turns_.empty()) return;
  const auto i = static_cast<std::size_t>(slot - 1);
  turns_.back().at(i) = Pack(ant, answer, facingWall);
  ++decisionsThisTurn_;
  if (!placed_[i]) return;  // an ant of the last race, not yet placed in this one
  // `ant` is the state after the answer and at_ still the block before it. An advance that brings
  // the ant home adds no step, nor does one into a wall.
  if (answer == AnswerAdvance && !facingWall && !ant.Finished) {
    Step(slot, at_[i][0], at_[i][1], ant.X, ant.Y);
  }
  at_[i] = {ant.X, ant.Y};
}

void TRaceHistory::OnArrival(int slot) {
  if (!started_) return;
  const auto i = static_cast<std::size_t>(slot - 1);
  arrival_.at(i) = Turns();
  order_[i] = ++arrivals_;
}

void TRaceHistory::OnFault(int slot, TBrainEntry entry, const std::string& reason) {
  if (!started_) return;
  faults_.push_back({Turns(), slot, entry, reason, {}});
  // A failed Reset is kept as a placement too, so the replay fails it again at the same point;
  // names_ stays empty, which tells that the slot was never placed.
  if (entry == TBrainEntry::Reset)
    placements_.push_back({Turns(), decisionsThisTurn_, slot, reason, true});
}

void TRaceHistory::OnFaultFrames(int slot, const std::vector<std::string>& frames) {
  if (!started_ || faults_.empty() || faults_.back().slot != slot) return;
  faults_.back().frames = frames;
}

const TRaceHistory::TFault* TRaceHistory::FaultOf(int slot) const {
  for (const TFault& fault : faults_) {
    if (fault.slot == slot) return &fault;
  }
  return nullptr;
}

TRaceMoment TRaceHistory::MomentAt(std::int32_t turn) const {
  if (!started_ || turn < 0 || turn > Turns()) {
    throw TRangeError("Range check error: turn " + std::to_string(turn) + " is not 0.." +
                      std::to_string(Turns()));
  }
  // At most CheckpointEvery turns are raced, whatever the length of the race.
  return TReplay(*this, Nearest(turn)).RunTo(turn);
}

TTrails TRaceHistory::TrailsAt(std::int32_t turn) const {
  if (turn >= Turns()) return trails_;
  TTrails trails;
  for (int s = 1; s <= SlotCount; ++s) {
    const TFirstVisits& v = visits_[static_cast<std::size_t>(s - 1)];
    TTrail& trail = trails[static_cast<std::size_t>(s - 1)];
    for (int y = 1; y <= MazeSize; ++y) {
      for (int x = 1; x <= MazeSize; ++x) {
        const std::size_t c = Cell(x, y);
        if (v.block[c] > turn) continue;
        trail.AddBlock(x, y);
        if (v.east[c] <= turn) trail.AddStep(x, y, x + 1, y);
        if (v.south[c] <= turn) trail.AddStep(x, y, x, y + 1);
      }
    }
  }
  return trails;
}

TSlotFigures TRaceHistory::FiguresAt(int slot, const TRaceMoment& moment) const {
  const auto i = static_cast<std::size_t>(slot - 1);
  TSlotFigures f;
  f.ant = moment.racers.at(i);
  f.placed = slot <= moment.placed;
  const TTally tally = TallyAt(slot, moment.turn);
  f.decisions = tally.decisions;
  f.advances = tally.advances;
  f.bumps = tally.bumps;
  f.turns = tally.turns;
  f.invalid = tally.invalid;
  // 0 means not home, and would otherwise pass as an arrival before every turn.
  if (arrival_[i] != 0 && arrival_[i] <= moment.turn) {
    f.arrival = arrival_[i];
    f.order = order_[i];
  }
  const TFault* fault = FaultOf(slot);
  // A fault later than the moment stays hidden, and one in Reset also waits until the moment
  // counts its slot as placed.
  if (fault && fault->turn <= moment.turn && (fault->entry != TBrainEntry::Reset || f.placed)) {
    f.fault = FaultLine(fault->entry, fault->turn, fault->reason);
    f.frames = fault->frames;
    f.failedReset = fault->entry == TBrainEntry::Reset;
  }
  return f;
}

std::vector<TDecision> TRaceHistory::DecisionsUpTo(int slot, std::int32_t turn,
                                                   std::size_t count) const {
  std::vector<TDecision> decisions;
  const std::int32_t end = std::min(turn, Turns());
  if (end < 1 || count == 0) return decisions;
  // From the last checkpoint before the first of them, found by the counts, up to the last of
  // them: a slot long home is not searched back for turn by turn.
  const std::int32_t total = TallyAt(slot, end).decisions;
  // With 40 answers and 10 wanted, first is 30 and answers 31 .. 40 are returned; with fewer
  // answers than wanted it is 0.
  const std::int32_t first = total - static_cast<std::int32_t>(std::min<std::size_t>(
                                         count, static_cast<std::size_t>(total)));
  const auto i = static_cast<std::size_t>(slot - 1);
  // Turns and tallies never fall from one checkpoint to the next, so the test holds for a leading
  // run, as partition_point needs.
  const auto after = std::partition_point(
      checkpoints_.begin(), checkpoints_.end(),
      [&](const TCheckpoint& c) { return c.turn < end && c.tallies[i].decisions <= first; });
  const TCheckpoint& from = after == checkpoints_.begin() ? checkpoints_.front() : *(after - 1);
  std::int32_t seen = from.tallies[i].decisions;
  for (std::int32_t t = from.turn + 1; t <= end && seen < total; ++t) {
    const TPacked entry = Entry(t, slot);
    if (!(entry & AskedBit)) continue;
    if (++seen > first) decisions.push_back(Unpack(t, entry));
  }
  return decisions;
}

std::optional<TDecision> TRaceHistory::DecisionIn(int slot, std::int32_t turn) const {
  const TPacked entry = Entry(turn, slot);
  if (!(entry & AskedBit)) return std::nullopt;
  return Unpack(turn, entry);
}

std::int32_t TRaceHistory::Arrival(int slot) const {
  if (slot < 1 || slot > SlotCount)
    throw TRangeError("Range check error: no slot " + std::to_string(slot));
  return arrival_[static_cast<std::size_t>(slot - 1)];
}

std::size_t TRaceHistory::MemoryBytes() const {
  // sizeof does not evaluate front(), so an empty deque does no harm.
  std::size_t bytes = sizeof(*this) + turns_.size() * sizeof(turns_.front()) +
                      visits_.size() * sizeof(TFirstVisits);
  for (const TPlacement& p : placements_) bytes += sizeof(p) + p.name.capacity();
  for (const TFault& f : faults_) bytes += sizeof(f) + f.reason.capacity();
  for (const TCheckpoint& c : checkpoints_)
    bytes += sizeof(c) + c.sprites.capacity() * sizeof(TSpriteMark);
  return bytes;
}

}  // namespace skitterun
