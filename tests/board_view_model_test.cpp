// What the board shows, driven as the window drives it, without a widget.
#include "ui/board_view_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "base/errors.h"
#include "support/grids.h"
#include "support/race_doubles.h"

namespace skitterun {
namespace {

using namespace test;

TWallGrid OpenField() {
  return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
}

// Writes down what the model asks of the window, in order.
class TRecordingScreen final : public TBoardScreen {
 public:
  std::vector<std::string> log;

  void ShowMoment(const TRaceMoment& moment) override {
    log.push_back("moment " + std::to_string(moment.turn));
  }
  void ShowLiveBoard() override { log.push_back("live"); }
  void ShowNames(const std::array<std::string, SlotCount>& names) override {
    std::string line = "names";
    for (const std::string& name : names) line += " " + name;
    log.push_back(line);
  }
  void ShowTrails(bool shown) override { log.push_back(shown ? "trails on" : "trails off"); }
  void ShowMarks() override { log.push_back("marks"); }
  void SetPlaySpeed(int speed) override { log.push_back("speed " + std::to_string(speed)); }
  void StateChanged() override { log.push_back("state"); }
  // What was asked since the last look.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
};

using TLog = std::vector<std::string>;

TCanvasOps Mark(std::int32_t x, std::int32_t y) {
  return {{TCanvasOp::Mark, x, y, 0x00FF00, {}}};
}
TCanvasOps Log(const std::string& line) {
  return {{TCanvasOp::Log, 0, 0, 0, line}};
}

// The name panels before any record.
const std::array<std::string, SlotCount> LiveNames{"1", "2", "3", "4", "5", "6"};

// Six spinners on an open field, followed by the history the model looks back on, as the window's
// race is.
class BoardViewModelTest : public ::testing::Test {
 protected:
  BoardViewModelTest() : race(maze, ledger, Pointers(), window), board(history, screen) {
    history.Follow(race, ledger);
    race.SetObserver(&history);
  }
  TBrains Pointers() {
    TBrains p{};
    for (int i = 0; i < SlotCount; ++i) p[static_cast<std::size_t>(i)] = &spinners[i];
    return p;
  }
  // As "Load Maze" and the placement ticks do, then `turns` turns.
  void Race(int turns) {
    race.ResetForLoad();
    maze.Replace(OpenField());
    history.Begin();
    while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
    for (int turn = 0; turn < turns; ++turn) race.DoTurn();
  }
  // A record of `turns` turns in which slot 2 marks a block and logs a line at every turn, opened
  // while the name panels show `shown`.
  void OpenRecord(int turns, const std::string& file = "race-1.skrace",
                  const std::array<std::string, SlotCount>& shown = LiveNames) {
    TRaceRecord record;
    record.grid = OpenField();
    record.names = {"a", "b", "c", "d", "e", "f"};
    record.turns.assign(static_cast<std::size_t>(turns), {'L', 'L', 'L', 'L', 'L', 'L'});
    for (std::int32_t turn = 1; turn <= turns; ++turn) {
      record.canvas.push_back({turn, 2, Mark(turn, 0)});
      record.canvas.push_back({turn, 2, Log("turn " + std::to_string(turn))});
    }
    std::vector<TRecordedCanvas> canvas = record.canvas;
    board.OpenRecord(TRaceHistory::FromRecord(record, file), std::move(canvas), file, shown);
  }

  std::array<TSpinner, SlotCount> spinners;
  TMaze maze;
  TSpriteLedger ledger;
  TRecordingWindow window;
  TRace race;
  TRaceHistory history;
  TRecordingScreen screen;
  TBoardViewModel board;
};

using TView = TBoardViewModel::TView;

TEST_F(BoardViewModelTest, APastTurnHoldsTheRaceUntilLive) {
  EXPECT_THROW(board.ShowTurn(0), TRangeError) << "there is no race yet";
  EXPECT_EQ(board.View(), TView::Live);
  EXPECT_TRUE(board.TakeTurn());
  Race(10);

  board.ShowTurn(4);
  EXPECT_EQ(board.View(), TView::Past);
  EXPECT_EQ(board.ShownTurn(), 4);
  EXPECT_EQ(&board.Source(), &history);
  EXPECT_EQ(screen.Take(), (TLog{"moment 4"}));
  EXPECT_THROW(board.ShowTurn(11), TRangeError);
  EXPECT_EQ(board.ShownTurn(), 4) << "a turn out of range changes nothing";
  EXPECT_FALSE(board.TakeTurn());
  EXPECT_TRUE(board.Held());
  board.CloseRecord();  // a race control from the past: the turn waits
  EXPECT_EQ(board.View(), TView::Past);
  EXPECT_TRUE(screen.Take().empty());

  board.ShowLive();
  EXPECT_EQ(board.View(), TView::Live);
  EXPECT_FALSE(board.Held());
  EXPECT_TRUE(board.TakeTurn());
  EXPECT_EQ(screen.Take(), (TLog{"speed 0", "live"}));
  board.ShowLive();  // already live: only the playback is stopped
  EXPECT_EQ(screen.Take(), (TLog{"speed 0"}));
}

TEST_F(BoardViewModelTest, ARecordReplacesTheNamesAndTheRaceUntilLive) {
  Race(3);
  OpenRecord(20);
  EXPECT_EQ(board.View(), TView::Record);
  EXPECT_EQ(board.ShownTurn(), 0);
  EXPECT_EQ(board.Source().Turns(), 20);
  EXPECT_EQ(board.RecordName(), "race-1.skrace");
  EXPECT_EQ(screen.Take(), (TLog{"speed 0", "state", "names a b c d e f", "moment 0"}));
  EXPECT_FALSE(board.TakeTurn());
  board.ShowTurn(7);
  EXPECT_EQ(board.View(), TView::Record) << "a record's turn is no turn of the past";

  // The record's canvas, not the live race's, for the inspected slot and up to the turn asked.
  board.Inspect(2);
  EXPECT_EQ(board.CanvasShown(7).Marks().size(), 7u);
  EXPECT_EQ(board.RecordedLog(7, 3), (std::vector<std::string>{"turn 5", "turn 6", "turn 7"}));
  EXPECT_EQ(board.RecordedLog(2, 200), (std::vector<std::string>{"turn 1", "turn 2"}));
  board.Inspect(1);
  EXPECT_TRUE(board.CanvasShown(7).Empty());
  EXPECT_TRUE(board.RecordedLog(20, 200).empty());
  EXPECT_THROW(board.Inspect(0), TRangeError);
  EXPECT_THROW(board.Inspect(SlotCount + 1), TRangeError);
  EXPECT_EQ(board.Inspected(), 1);

  // Another record over it: Live gives back the window's names, not the first record's.
  OpenRecord(5, "race-2.skrace", {"a", "b", "c", "d", "e", "f"});
  EXPECT_EQ(board.Source().Turns(), 5);
  screen.Take();
  board.CloseRecord();  // a race control
  EXPECT_EQ(board.View(), TView::Live);
  EXPECT_EQ(&board.Source(), &history);
  EXPECT_EQ(screen.Take(), (TLog{"speed 0", "names 1 2 3 4 5 6", "live"}));
  EXPECT_EQ(board.RecordName(), "race-2.skrace");
}

// Play starts from turn 0 when there is nothing after the turn shown, ticks a turn on at a time
// and pauses at the last; a tick that finds the board live pauses too.
TEST_F(BoardViewModelTest, PlayTicksToTheLastTurnAndPausesThere) {
  board.Play(3);
  EXPECT_FALSE(board.Playing()) << "no race to play";
  Race(4);
  board.Play(2);
  EXPECT_TRUE(board.Playing());
  EXPECT_EQ(screen.Take(), (TLog{"moment 0", "speed 2", "state"}));
  for (std::int32_t turn = 1; turn <= 3; ++turn) board.PlayTick();
  EXPECT_TRUE(board.Playing());
  EXPECT_EQ(screen.Take(), (TLog{"moment 1", "moment 2", "moment 3"}));
  board.PlayTick();
  EXPECT_FALSE(board.Playing());
  EXPECT_EQ(board.ShownTurn(), 4);
  EXPECT_EQ(screen.Take(), (TLog{"moment 4", "speed 0", "state"}));

  board.Play(1);  // from the last turn: from the start again
  EXPECT_EQ(screen.Take(), (TLog{"moment 0", "speed 1", "state"}));
  board.ShowTurn(2);
  board.Pause();
  board.Play(3);  // from a turn with turns after it: on from there
  EXPECT_EQ(screen.Take(), (TLog{"moment 2", "speed 0", "state", "speed 3", "state"}));
  board.ShowLive();
  EXPECT_FALSE(board.Playing());
  screen.Take();
  board.PlayTick();
  EXPECT_EQ(screen.Take(), (TLog{"speed 0", "state"}));

  // A race placed and not yet run has nothing to play.
  Race(0);
  board.Play(3);
  EXPECT_FALSE(board.Playing());
  EXPECT_TRUE(screen.Take().empty());
}

// The trails and the marks draw a board of another moment again; the live board draws them itself.
TEST_F(BoardViewModelTest, TrailsAndMarksRedrawOnlyABoardOfAnotherMoment) {
  Race(6);
  board.SetTrails(true);
  board.SetMarks(true);
  board.Inspect(3);
  EXPECT_EQ(screen.Take(), (TLog{"trails on", "marks", "marks", "state"}));
  board.ShowTurn(5);
  screen.Take();
  board.SetTrails(false);
  EXPECT_FALSE(board.TrailsShown());
  board.Inspect(4);
  board.SetMarks(false);
  EXPECT_FALSE(board.MarksShown());
  board.Inspect(5);  // without marks, nothing of the board is the slot's
  EXPECT_EQ(screen.Take(), (TLog{"trails off", "moment 5", "marks", "moment 5", "state", "marks",
                                 "moment 5", "marks", "state"}));
}

// What the live race's brains draw is kept turn by turn, so that a past turn shows what a brain
// had drawn by then; a new race starts with nothing drawn.
TEST_F(BoardViewModelTest, TheLiveCanvasIsKeptByTurnAndANewRaceClearsIt) {
  Race(0);
  board.Inspect(2);
  EXPECT_FALSE(board.AddCanvas(1, Mark(9, 9)));
  EXPECT_TRUE(board.AddCanvas(2, Mark(0, 0)));
  race.DoTurn();
  race.DoTurn();
  EXPECT_TRUE(board.AddCanvas(2, Mark(0, 1)));
  EXPECT_EQ(board.Canvas(2).Marks().size(), 2u);
  EXPECT_EQ(board.Canvas(1).Marks().size(), 1u);
  EXPECT_THROW(board.Canvas(0), std::out_of_range);
  board.ShowTurn(1);
  EXPECT_EQ(board.CanvasShown(1).Marks().size(), 1u);
  EXPECT_EQ(board.CanvasShown(2).Marks().size(), 2u);

  board.ShowLive();  // as Generate Maze, Load Maze and Start Over begin
  board.RaceBegan();
  Race(2);
  EXPECT_TRUE(board.Canvas(1).Empty());
  EXPECT_TRUE(board.Canvas(2).Empty());
  board.ShowTurn(2);
  EXPECT_TRUE(board.CanvasShown(2).Empty());
}

}  // namespace
}  // namespace skitterun
