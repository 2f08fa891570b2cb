#include "replay/history.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/errors.h"
#include "draw/scene_image.h"
#include "draw/trails.h"
#include "maze/maze_generator.h"
#include "support/board.h"
#include "support/grids.h"
#include "support/race_doubles.h"
#include "support/random_brain.h"

namespace skitterun {
namespace {

using namespace skitterun::test;

TWallGrid OpenField() {
  return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
}

// A race on the test board whose ants draw through a ledger, recorded by a history, as the window
// races.
struct TRecordedBoard {
  explicit TRecordedBoard(const TBrains& brains) : race(board.maze, ledger, brains, window) {
    history.Follow(race, ledger);
    race.SetObserver(&history);
  }
  // As "Load Maze" prepares a race.
  void Load(const TWallGrid& grid) {
    race.ResetForLoad();
    board.maze.Replace(grid);
    board.painter.RedrawMaze();
    history.Begin();
  }
  // As "Generate Maze" does.
  void Generate(std::uint64_t seed) {
    TRandom random;
    GenerateMaze(board.maze, random, DensityLevel(0).walls, seed);
    board.painter.DrawExitMarker();
    race.StartOver(false);
  }
  void PlaceAll() {
    while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
  }
  // The board as shown, with or without the trails.
  QImage Shown(bool trails) {
    QImage image = board.image().copy();
    if (trails) DrawTrails(image, history.Trails(), image.rect());
    return image;
  }
  QImage Replayed(std::int32_t turn, bool trails) {
    return renderer.Render(history.Maze(), history.MomentAt(turn).scene, trails);
  }

  TBoard board;
  TSpriteLedger ledger{board.ants};
  TRecordingWindow window;
  TRace race;
  TRaceHistory history;
  TSceneRenderer renderer;
};

// Six wanderers on an open field stand on each other's blocks all the time, so ants hide each
// other and show again: every moment must come back exactly as it was shown, across checkpoints,
// also asked for long after.
TEST(History, EveryTurnComesBackAsTheBoardShowedIt) {
  TWanderers wanderers(7, 20);
  TRecordedBoard b(wanderers.Pointers());
  b.Load(OpenField());
  b.PlaceAll();
  std::map<std::int32_t, std::pair<QImage, QImage>> kept;
  const std::int32_t last = 2 * TRaceHistory::CheckpointEvery + 100;
  for (std::int32_t turn = 0; turn <= last && b.race.WinnerCount < SlotCount; ++turn) {
    if (turn > 0) b.race.DoTurn();
    ASSERT_EQ(b.history.Turns(), turn);
    const bool check = turn % 37 == 0 || turn % TRaceHistory::CheckpointEvery <= 1 ||
                       turn % TRaceHistory::CheckpointEvery == TRaceHistory::CheckpointEvery - 1;
    if (!check) continue;
    ASSERT_EQ(b.Replayed(turn, false), b.Shown(false)) << "turn " << turn;
    ASSERT_EQ(b.Replayed(turn, true), b.Shown(true)) << "turn " << turn;
    if (turn % 111 == 0) kept[turn] = {b.Shown(false), b.Shown(true)};
  }
  ASSERT_FALSE(b.window.messages.empty()) << "no invalid answer was tried";
  for (const auto& [turn, shown] : kept) {
    EXPECT_EQ(b.Replayed(turn, false), shown.first) << "turn " << turn;
    EXPECT_EQ(b.Replayed(turn, true), shown.second) << "turn " << turn;
  }
  EXPECT_THROW(b.history.MomentAt(b.history.Turns() + 1), TRangeError);
  EXPECT_THROW(b.history.MomentAt(-1), TRangeError);
}

// "Start Over" while a race is paused lets turns run during the placement: the ants not yet placed
// act from where the last race left them. A brain that fails ends its turn early and sits out the
// race, one that fails in Reset is not placed, and a placement can come while a message box is
// open in the middle of a turn. The replay follows all of it.
TEST(History, TurnsDuringThePlacementFaultsAndBoxesComeBackToo) {
  // Gives up on its `every`-th answer, or in its `resetAt`-th Reset.
  class TFaulty final : public TBrain {
   public:
    TFaulty(TBrain& inner, int every, int resetAt = 0)
        : inner_(inner), every_(every), resetAt_(resetAt) {}
    std::string Reset() override {
      if (++resets_ == resetAt_) throw TBrainError("gave up", {}, "crashed: Aborted (SIGABRT)");
      return inner_.Reset();
    }
    std::uint8_t YouAreFacingAWall() override { return Check(inner_.YouAreFacingAWall()); }
    std::uint8_t YouAreNotFacingAWall() override { return Check(inner_.YouAreNotFacingAWall()); }

   private:
    std::uint8_t Check(std::uint8_t answer) {
      if (++calls_ % every_ == 0) throw TBrainError("gave up", "brain gave up");
      return answer;
    }
    TBrain& inner_;
    int every_;
    int resetAt_;
    int calls_ = 0;
    int resets_ = 0;
  };
  TWanderers wanderers(3, 30);
  std::array<TFaulty, 3> faulty{
      {{wanderers.brains[1], 23}, {wanderers.brains[3], 17}, {wanderers.brains[5], 1000000, 2}}};
  TBrains brains = wanderers.Pointers();
  brains[1] = &faulty[0];
  brains[3] = &faulty[1];
  brains[5] = &faulty[2];
  TRecordedBoard b(brains);
  b.Generate(11);
  b.PlaceAll();
  for (int i = 0; i < 40; ++i) {
    try {
      b.race.DoTurn();
    } catch (const TBrainError&) {
    }
  }

  b.race.StartOver(true);
  int boxes = 0;
  int faults = 0;
  const auto place = [&] {
    try {
      b.race.RandomizeTimerTimer();
    } catch (const TBrainError&) {
      ++faults;
    }
  };
  b.window.onMessage = [&] {
    // the placement timer ticks meanwhile
    if (++boxes % 3 == 0 && b.race.PlacementIndex < SlotCount) place();
  };
  std::vector<std::pair<QImage, std::int32_t>> shown;
  for (int step = 0; step < 150; ++step) {
    if (step % 9 == 4 && b.race.PlacementIndex < SlotCount) place();
    shown.emplace_back(b.Shown(true), b.history.Turns());
    try {
      b.race.DoTurn();
    } catch (const TBrainError&) {
      ++faults;
    }
  }
  shown.emplace_back(b.Shown(true), b.history.Turns());
  ASSERT_GT(boxes, 3);
  ASSERT_EQ(faults, 3);
  ASSERT_EQ(b.race.PlacementIndex, SlotCount);
  EXPECT_EQ(b.race.Retired, (std::array<bool, SlotCount>{false, true, false, true, false, true}));
  for (const auto& [image, turn] : shown) {
    ASSERT_EQ(b.Replayed(turn, true), image) << "turn " << turn;
  }
  const TRaceMoment end = b.history.MomentAt(b.history.Turns());
  EXPECT_EQ(b.history.FiguresAt(6, end).fault,
            "Crashed while being placed in Reset: Aborted (SIGABRT)");
  EXPECT_TRUE(b.history.FiguresAt(6, end).failedReset);
  EXPECT_TRUE(b.history.FiguresAt(4, end).fault.starts_with("Threw an exception at turn "))
      << b.history.FiguresAt(4, end).fault;
  EXPECT_TRUE(
      b.history.FiguresAt(4, end).fault.ends_with(" in YouAreNotFacingAWall: brain gave up") ||
      b.history.FiguresAt(4, end).fault.ends_with(" in YouAreFacingAWall: brain gave up"));
  EXPECT_EQ(b.history.FiguresAt(1, end).fault, "");
}

// Slot 1 goes straight for the exit, slot 2 walks a scripted way with one of every kind of answer,
// the others turn on the spot.
TEST(History, FiguresAndDecisionsFollowAScriptedRace) {
  std::array<TScriptedBrain, SlotCount> brains;
  TBrains pointers{};
  for (std::size_t i = 0; i < brains.size(); ++i) {
    brains[i].name = "Brain " + std::to_string(i + 1);
    pointers[i] = &brains[i];
  }
  brains[0].answers.push_back(AnswerRight);
  brains[0].answers.insert(brains[0].answers.end(), 37, AnswerAdvance);
  brains[0].answers.push_back(AnswerLeft);
  brains[0].answers.insert(brains[0].answers.end(), 38, AnswerAdvance);
  brains[1].answers = {'A', 'A', 'A', 'A', 'R', 'A', '?', 'L', 'A'};
  TRecordedBoard b(pointers);
  TWallGrid grid = OpenField();
  grid.Set(3, 35, true);
  b.Load(grid);
  b.PlaceAll();
  for (int turn = 1; turn <= 80; ++turn) b.race.DoTurn();

  const auto figures = [&](int slot, std::int32_t turn) {
    return b.history.FiguresAt(slot, b.history.MomentAt(turn));
  };
  struct TCase {
    int slot;
    std::int32_t turn;
    std::int32_t decisions, advances, bumps, turns, invalid;
    std::int32_t x, y;
    TDirection heading;
    std::int32_t arrival;
  };
  const TCase cases[] = {
      {2, 0, 0, 0, 0, 0, 0, 3, 39, TDirection::North, 0},
      {2, 3, 3, 3, 0, 0, 0, 3, 36, TDirection::North, 0},
      {2, 4, 4, 3, 1, 0, 0, 3, 36, TDirection::North, 0},
      {2, 9, 9, 5, 1, 2, 1, 4, 35, TDirection::North, 0},
      {3, 80, 80, 0, 0, 80, 0, 4, 39, TDirection::North, 0},
      {1, 76, 76, 74, 0, 2, 0, 39, 2, TDirection::North, 0},
      {1, 80, 77, 75, 0, 2, 0, 39, 2, TDirection::North, 77},
  };
  for (const TCase& c : cases) {
    const TSlotFigures f = figures(c.slot, c.turn);
    const std::string where = "slot " + std::to_string(c.slot) + " turn " + std::to_string(c.turn);
    EXPECT_TRUE(f.placed) << where;
    EXPECT_EQ(f.decisions, c.decisions) << where;
    EXPECT_EQ(f.advances, c.advances) << where;
    EXPECT_EQ(f.bumps, c.bumps) << where;
    EXPECT_EQ(f.turns, c.turns) << where;
    EXPECT_EQ(f.invalid, c.invalid) << where;
    EXPECT_EQ(f.ant.X, c.x) << where;
    EXPECT_EQ(f.ant.Y, c.y) << where;
    EXPECT_EQ(f.ant.Direction, c.heading) << where;
    EXPECT_EQ(f.arrival, c.arrival) << where;
    EXPECT_EQ(f.ant.Finished, c.arrival != 0) << where;
    EXPECT_EQ(f.order, c.arrival != 0 ? 1 : 0) << where;
  }
  EXPECT_EQ(b.history.Name(2), "Brain 2");

  const std::vector<TDecision> all = b.history.DecisionsUpTo(2, 80, 200);
  ASSERT_EQ(all.size(), 80u);
  EXPECT_EQ(all[3], (TDecision{4, true, 'A', 3, 36, TDirection::North}));
  EXPECT_EQ(all[6], (TDecision{7, false, '?', 4, 36, TDirection::East}));
  const std::vector<TDecision> two = b.history.DecisionsUpTo(2, 9, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (TDecision{8, false, 'L', 4, 36, TDirection::North}));
  EXPECT_EQ(two[1], (TDecision{9, false, 'A', 4, 35, TDirection::North}));
  // Slot 1 is home after turn 77: its last decisions end there, and it waits in the lounge.
  EXPECT_EQ(b.history.DecisionsUpTo(1, 80, 1).at(0).turn, 77);
  const std::vector<TSpriteMark> lounge = {
      {ArrivalLeft(1), ArrivalTop, RacerColors[0], TDirection::North}};
  const auto sprites = b.history.MomentAt(77).scene.sprites;
  EXPECT_NE(std::find(sprites.begin(), sprites.end(), lounge[0]), sprites.end());
  const auto before = b.history.MomentAt(76).scene.sprites;
  EXPECT_EQ(std::find(before.begin(), before.end(), lounge[0]), before.end());
  // Slot 2's trail: up from the start line, one block east, one more north.
  const TTrail trail = b.history.TrailsAt(9)[1];
  EXPECT_TRUE(trail.HasStepSouth(3, 38) && trail.HasStepSouth(3, 37) && trail.HasStepSouth(3, 36));
  EXPECT_TRUE(trail.HasStepEast(3, 36) && trail.HasStepSouth(4, 35));
  EXPECT_FALSE(trail.HasBlock(3, 35));
  EXPECT_EQ(b.history.TrailsAt(2)[1], [] {
    TTrail t;
    t.AddStep(3, 39, 3, 38);
    t.AddStep(3, 38, 3, 37);
    return t;
  }());
}

// A race on the open field, its ants drawn on a ledger, followed by a history.
struct TFollowedRace {
  explicit TFollowedRace(const TBrains& brains) {
    maze.Replace(OpenField());
    race.emplace(maze, ledger, brains, window);
    history.Follow(*race, ledger);
    race->SetObserver(&history);
  }
  TMaze maze;
  TSpriteLedger ledger;
  TNullRaceWindow window;
  std::optional<TRace> race;
  TRaceHistory history;
};

// Every ant turns on the spot for 100,000 turns: the history stays within a few megabytes and any
// turn of it can still be shown.
TEST(History, AHundredThousandTurnsFitInAFewMegabytes) {
  class TSpinner final : public TBrain {
   public:
    std::string Reset() override { return "Spinner"; }
    std::uint8_t YouAreFacingAWall() override { return AnswerLeft; }
    std::uint8_t YouAreNotFacingAWall() override { return AnswerLeft; }
  };
  std::array<TSpinner, SlotCount> spinners;
  TBrains pointers{};
  for (std::size_t i = 0; i < pointers.size(); ++i) pointers[i] = &spinners[i];
  TFollowedRace followed(pointers);
  TRaceHistory& history = followed.history;
  RunRace(*followed.race, 100000);
  ASSERT_EQ(history.Turns(), 100000);
  EXPECT_LT(history.MemoryBytes(), 3u << 20);
  EXPECT_GT(history.MemoryBytes(), 100000u * SlotCount * 4);
  const TRaceMoment moment = history.MomentAt(54321);  // 54321 left turns from North: West
  for (const TAnt& ant : moment.racers) EXPECT_EQ(ant.Direction, TDirection::West);
  EXPECT_EQ(history.MomentAt(100000).racers[5].Direction, TDirection::North);
  EXPECT_EQ(history.FiguresAt(6, moment).turns, 54321);
}

// The figures and the last decisions of any turn, found from the checkpoints, are those of every
// decision counted from the start: across checkpoints, right at them, and for an ant long home.
TEST(History, FiguresAndDecisionsFromTheCheckpointsAreThoseCountedFromTheStart) {
  // The history, and beside it each slot's decisions as they came.
  class TLogged final : public TRaceObserver {
   public:
    explicit TLogged(TRaceHistory& history) : history_(history) {}
    void OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) override {
      log[static_cast<std::size_t>(slot - 1)].push_back(
          {turn_, facingWall, answer, ant.X, ant.Y, ant.Direction});
      history_.OnDecision(slot, facingWall, answer, ant);
    }
    void OnArrival(int slot) override { history_.OnArrival(slot); }
    void OnTurn() override {
      ++turn_;
      history_.OnTurn();
    }
    void OnStartOver() override { history_.OnStartOver(); }
    void OnPlacement(int slot, const std::string& name) override {
      history_.OnPlacement(slot, name);
    }
    void OnFault(int slot, TBrainEntry entry, const std::string& reason) override {
      history_.OnFault(slot, entry, reason);
    }
    std::array<std::vector<TDecision>, SlotCount> log;

   private:
    TRaceHistory& history_;
    std::int32_t turn_ = 0;
  };
  TWanderers wanderers(7, 50);
  TScriptedBrain homing;  // home in turn 77
  homing.answers.push_back(AnswerRight);
  homing.answers.insert(homing.answers.end(), 37, AnswerAdvance);
  homing.answers.push_back(AnswerLeft);
  homing.answers.insert(homing.answers.end(), 38, AnswerAdvance);
  TBrains pointers = wanderers.Pointers();
  pointers[0] = &homing;
  TFollowedRace followed(pointers);
  TRaceHistory& history = followed.history;
  TLogged logged(history);
  followed.race->SetObserver(&logged);
  constexpr std::int32_t Every = TRaceHistory::CheckpointEvery;
  const std::int32_t turns = RunRace(*followed.race, 3 * Every + 5);
  ASSERT_GT(turns, 2 * Every + 1) << "a race across checkpoints";
  ASSERT_EQ(logged.log[0].back().turn, 77);

  const std::int32_t shown[] = {
      0, 1, 76, 77, 78, Every - 1, Every, Every + 1, 2 * Every, 2 * Every + 1, turns - 1, turns};
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::vector<TDecision>& all = logged.log[static_cast<std::size_t>(slot - 1)];
    for (const std::int32_t turn : shown) {
      const std::string where = "slot " + std::to_string(slot) + " turn " + std::to_string(turn);
      const auto upTo = static_cast<std::size_t>(
          std::partition_point(all.begin(), all.end(),
                               [turn](const TDecision& d) { return d.turn <= turn; }) -
          all.begin());
      TSlotFigures counted;
      for (std::size_t i = 0; i < upTo; ++i) {
        const TDecision& d = all[i];
        ++counted.decisions;
        if (d.answer == AnswerAdvance) {
          ++(d.facingWall ? counted.bumps : counted.advances);
        } else if (d.answer == AnswerLeft || d.answer == AnswerRight) {
          ++counted.turns;
        } else {
          ++counted.invalid;
        }
      }
      const TSlotFigures f = history.FiguresAt(slot, history.MomentAt(turn));
      EXPECT_EQ(f.decisions, counted.decisions) << where;
      EXPECT_EQ(f.advances, counted.advances) << where;
      EXPECT_EQ(f.bumps, counted.bumps) << where;
      EXPECT_EQ(f.turns, counted.turns) << where;
      EXPECT_EQ(f.invalid, counted.invalid) << where;
      for (const std::size_t count : {std::size_t{1}, std::size_t{200}, all.size() + 1}) {
        const std::size_t first = upTo - std::min(count, upTo);
        const std::vector<TDecision> last(all.begin() + static_cast<std::ptrdiff_t>(first),
                                          all.begin() + static_cast<std::ptrdiff_t>(upTo));
        EXPECT_EQ(history.DecisionsUpTo(slot, turn, count), last) << where << " count " << count;
      }
    }
  }
  EXPECT_GT(history.FiguresAt(2, history.MomentAt(turns)).invalid, 0);
  EXPECT_THROW(history.DecisionsUpTo(SlotCount + 1, turns, 1), TRangeError);
  EXPECT_THROW(history.DecisionsUpTo(0, 1, 1), TRangeError);
}

// A history that takes a record's turns keeps them once: it races exactly what one made from the
// record keeps, the record is left without its turns (but with all else), and a turn that does not
// fit is refused at its line just the same.
TEST(History, ARecordTakenIsRacedAsGivenAndNotKeptTwice) {
  TWanderers wanderers(31, 20);
  TMaze maze;
  maze.Replace(OpenField());
  TNullRaceWindow window;
  TRace race(maze, NullAntPainter(), wanderers.Pointers(), window);
  TRaceRecord record;
  record.grid = maze.Grid();
  record.files = {"a.so", "b.so", "c.so", "d.so", "e.so", "f.so"};
  record.canvas = {{3, 2, {{TCanvasOp::Mark, 1, 2, 0xFF, {}}}}};
  TRaceRecorder recorder(record);
  race.SetObserver(&recorder);
  const std::int32_t turns = RunRace(race, 2 * TRaceHistory::CheckpointEvery + 77);
  race.SetObserver(nullptr);
  ASSERT_GT(turns, TRaceHistory::CheckpointEvery) << "a race across a checkpoint";

  TRaceRecord taken = record;
  const auto kept = TRaceHistory::FromRecord(record, "kept");
  const auto history = TRaceHistory::TakeRecord(taken, "taken");
  EXPECT_TRUE(taken.turns.empty());
  EXPECT_EQ(taken.canvas, record.canvas);
  EXPECT_EQ(taken.names, record.names);
  ASSERT_EQ(history->Turns(), turns);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    EXPECT_EQ(history->Name(slot), "Wanderer " + std::to_string(slot));
    EXPECT_EQ(history->File(slot), record.files[static_cast<std::size_t>(slot - 1)]);
    EXPECT_EQ(history->DecisionsUpTo(slot, turns, 5000), kept->DecisionsUpTo(slot, turns, 5000));
  }
  for (const std::int32_t turn : {0, 1, TRaceHistory::CheckpointEvery, turns - 1, turns}) {
    const TRaceMoment a = history->MomentAt(turn);
    const TRaceMoment b = kept->MomentAt(turn);
    EXPECT_EQ(a.scene.sprites, b.scene.sprites) << turn;
    EXPECT_EQ(a.scene.trails, b.scene.trails) << turn;
  }

  // Slot 1 not asked in turn 5, slot 2 answering after it: the live turn cannot have gone so.
  TRaceRecord misfit = record;
  misfit.turns[4][0] = NotAsked;
  try {
    TRaceHistory::TakeRecord(misfit, "misfit.skrace");
    ADD_FAILURE() << "a turn that did not fit";
  } catch (const TRecordError& e) {
    EXPECT_NE(std::string(e.what()).find("\"misfit.skrace\": line " +
                                         std::to_string(RecordFirstTurnLine + 4) + ": turn 5: "),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace skitterun
