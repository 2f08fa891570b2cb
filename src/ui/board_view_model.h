#pragma once

// Which moment the main window's board shows and why, without a widget: the window renders what
// this decides, and tests drive it as the window does.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/brain_canvas.h"
#include "replay/history.h"
#include "replay/race_record.h"

namespace skitterun {

// The window's side of the board: what it must show when the model changes.
class TBoardScreen {
 public:
  virtual ~TBoardScreen() = default;
  // The board and the turn counter show `moment` of the model's Source(), a turn of the past or of
  // a record, with the trails and marks the model asks for.
  virtual void ShowMoment(const TRaceMoment& moment) = 0;
  // The board and the counter show the race as it runs again.
  virtual void ShowLiveBoard() = 0;
  // The name panels.
  virtual void ShowNames(const std::array<std::string, SlotCount>& names) = 0;
  virtual void ShowTrails(bool shown) = 0;
  // The marks over the live board are the inspected brain's, if they show at all.
  virtual void ShowMarks() = 0;
  // 0 stops the playback's ticks; 1 slow, 2 medium, 3 fast, as the run speeds.
  virtual void SetPlaySpeed(int speed) = 0;
  // What the model holds changed: the inspector shows it again.
  virtual void StateChanged() = 0;
};

// The board shows the race as it runs (Live), an earlier turn of it (Past) or a race record's turn
// (Record). While it shows anything but the race as it runs, the race takes no turn: a turn asked
// for is held until Live. It also keeps what each brain of the live race drew on its canvas, turn
// by turn, so that a look back shows what a brain believed then.
class TBoardViewModel {
 public:
  enum class TView { Live, Past, Record };

  // `race` is the live race's history; it must outlive the model.
  TBoardViewModel(const TRaceHistory& race, TBoardScreen& screen);
  TBoardViewModel(const TBoardViewModel&) = delete;
  TBoardViewModel& operator=(const TBoardViewModel&) = delete;

  TView View() const { return view_; }
  std::int32_t ShownTurn() const { return shownTurn_; }
  bool Playing() const { return playing_; }
  // A turn of the race was asked for while the board showed something else.
  bool Held() const { return held_; }
  bool TrailsShown() const { return trails_; }
  // The inspected brain's canvas is asked for over the board.
  bool MarksShown() const { return marks_; }
  int Inspected() const { return inspected_; }
  // The open record's file name, the last one opened.
  const std::string& RecordName() const { return recordName_; }
  // The history the board looks back on: the open record's, or the race's.
  const TRaceHistory& Source() const;

  // The board at the end of `turn` of the race (or of the open record), 0 .. its last turn.
  void ShowTurn(std::int32_t turn);
  // Back to the window's own race as it is now; a record is closed.
  void ShowLive();
  // A race control brings the board back from a record; from the past, the turn waits.
  void CloseRecord();
  // Plays the turns after the one shown at `speed`, up to the last; from turn 0 when the board is
  // live or shows the last turn already.
  void Play(int speed);
  void Pause();
  // The playback stops without a word to the inspector: the window is closing.
  void StopPlaying();
  // The playback's tick: the next turn, and a pause at the last.
  void PlayTick();
  // The race asks to take a turn: true while the board is live, else the turn is held.
  bool TakeTurn();

  // Shows a record's race from turn 0. `liveNames` are the name panels as they are, given back at
  // Live; while one record replaces another, the window's own names are kept.
  void OpenRecord(std::unique_ptr<TRaceHistory> record, std::vector<TRecordedCanvas> canvas,
                  std::string name, const std::array<std::string, SlotCount>& liveNames);

  void SetTrails(bool shown);
  void SetMarks(bool shown);
  void Inspect(int slot);

  // A placement began: no brain of the race has drawn anything yet.
  void RaceBegan();
  // What `slot`'s brain drew during the live race's current turn; true when it is the inspected
  // one.
  bool AddCanvas(int slot, TCanvasOps ops);
  // What `slot`'s brain has drawn in the live race, as it stands.
  const TCanvasPicture& Canvas(int slot) const;
  // The inspected brain's canvas at the end of `turn`, of the record or the live race shown.
  TCanvasPicture CanvasShown(std::int32_t turn) const;
  // The last `kept` lines the inspected brain of the open record logged, up to the end of `turn`.
  std::vector<std::string> RecordedLog(std::int32_t turn, std::size_t kept) const;

 private:
  // A board of another moment is drawn again, as the trails and marks now ask.
  void Redraw();

  const TRaceHistory& race_;
  TBoardScreen& screen_;
  TView view_ = TView::Live;
  std::int32_t shownTurn_ = 0;
  bool playing_ = false;
  bool held_ = false;
  bool trails_ = false;
  bool marks_ = false;
  int inspected_ = 1;
  std::unique_ptr<TRaceHistory> record_;
  std::vector<TRecordedCanvas> recordCanvas_;  // what the record's brains drew
  std::string recordName_;
  std::array<std::string, SlotCount> liveNames_;  // the name panels under a record's names
  std::vector<TRecordedCanvas> canvasLog_;        // what the live race's brains drew, turn by turn
  std::array<TCanvasPicture, SlotCount> canvas_;  // `canvasLog_` applied in order
};

}  // namespace skitterun
