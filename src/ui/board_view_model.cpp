/*
 * Decides which moment the board shows and tells the screen through its callbacks. ShowTurn is the
 * way to any moment that is not live: playback, opening a record and redraws all end in it, and
 * ShowLive leads back. Source() picks the history they read according to the view. Separately, the
 * canvas operations of the live race are both applied to a running picture per slot and logged
 * with their turn, so that earlier turns can be rebuilt.
 */
#include "ui/board_view_model.h"

#include <utility>

#include "base/errors.h"

namespace skitterun {

TBoardViewModel::TBoardViewModel(const TRaceHistory& race, TBoardScreen& screen)
    : race_(race), screen_(screen) {}

const TRaceHistory& TBoardViewModel::Source() const {
  return view_ == TView::Record ? *record_ : race_;
}

void TBoardViewModel::ShowTurn(std::int32_t turn) {
  const TRaceHistory& source = Source();
  if (!source.Started()) throw TRangeError("Range check error: there is no race to look back on");
  // Fetched before any member changes, so an exception here leaves the view and the shown turn as
  // they were.
  const TRaceMoment moment = source.MomentAt(turn);
  // Only Live becomes Past; a record must stay Record, or Source() would switch to the race.
  if (view_ == TView::Live) view_ = TView::Past;
  shownTurn_ = turn;
  screen_.ShowMoment(moment);
}

void TBoardViewModel::ShowLive() {
  // Comes before the early return, so playback is stopped even when the board is already live.
  StopPlaying();
  if (view_ == TView::Live) return;
  if (view_ == TView::Record) {
    screen_.ShowNames(liveNames_);
    record_.reset();
    recordCanvas_.clear();
  }
  view_ = TView::Live;
  held_ = false;
  screen_.ShowLiveBoard();
}

void TBoardViewModel::CloseRecord() {
  if (view_ == TView::Record) ShowLive();
}

void TBoardViewModel::Play(int speed) {
  const TRaceHistory& source = Source();
  if (!source.Started() || source.Turns() == 0) return;
  // Leaving Live here matters: PlayTick pauses at once while the view is Live.
  if (view_ == TView::Live || shownTurn_ >= source.Turns()) ShowTurn(0);
  screen_.SetPlaySpeed(speed);
  playing_ = true;
  screen_.StateChanged();
}

void TBoardViewModel::Pause() {
  StopPlaying();
  screen_.StateChanged();
}

void TBoardViewModel::StopPlaying() {
  screen_.SetPlaySpeed(0);
  playing_ = false;
}

void TBoardViewModel::PlayTick() {
  if (view_ == TView::Live || shownTurn_ >= Source().Turns()) {
    Pause();
    return;
  }
  ShowTurn(shownTurn_ + 1);
  // Pauses along with the last turn, not a tick later: with 3 turns, the tick at turn 2 shows turn
  // 3 and stops.
  if (shownTurn_ >= Source().Turns()) Pause();
}

bool TBoardViewModel::TakeTurn() {
  if (view_ == TView::Live) return true;
  held_ = true;
  return false;
}

void TBoardViewModel::OpenRecord(std::unique_ptr<TRaceHistory> record,
                                 std::vector<TRecordedCanvas> canvas, std::string name,
                                 const std::array<std::string, SlotCount>& liveNames) {
  Pause();
  // With a record already open, the panels hold that record's names, which must not replace the
  // saved ones.
  if (view_ != TView::Record) liveNames_ = liveNames;
  record_ = std::move(record);
  recordCanvas_ = std::move(canvas);
  recordName_ = std::move(name);
  view_ = TView::Record;
  std::array<std::string, SlotCount> names;
  for (int slot = 1; slot <= SlotCount; ++slot)
    names[static_cast<std::size_t>(slot - 1)] = record_->Name(slot);
  screen_.ShowNames(names);
  ShowTurn(0);
}

void TBoardViewModel::SetTrails(bool shown) {
  trails_ = shown;
  screen_.ShowTrails(shown);
  Redraw();
}

void TBoardViewModel::SetMarks(bool shown) {
  marks_ = shown;
  screen_.ShowMarks();
  Redraw();
}

void TBoardViewModel::Inspect(int slot) {
  if (slot < 1 || slot > SlotCount)
    throw TRangeError("Range check error: slot " + std::to_string(slot));
  inspected_ = slot;
  screen_.ShowMarks();
  // A board of another moment has the last slot's marks drawn into it.
  if (marks_) Redraw();
  screen_.StateChanged();
}

void TBoardViewModel::Redraw() {
  if (view_ != TView::Live) ShowTurn(shownTurn_);
}

void TBoardViewModel::RaceBegan() {
  canvasLog_.clear();
  canvas_ = {};
}

bool TBoardViewModel::AddCanvas(int slot, TCanvasOps ops) {
  // Must precede the push below, which moves `ops` away.
  canvas_.at(static_cast<std::size_t>(slot - 1)).Apply(ops);
  canvasLog_.push_back({race_.Turns(), slot, std::move(ops)});
  return slot == inspected_;
}

const TCanvasPicture& TBoardViewModel::Canvas(int slot) const {
  return canvas_.at(static_cast<std::size_t>(slot - 1));
}

TCanvasPicture TBoardViewModel::CanvasShown(std::int32_t turn) const {
  return CanvasAt(view_ == TView::Record ? recordCanvas_ : canvasLog_, inspected_, turn);
}

std::vector<std::string> TBoardViewModel::RecordedLog(std::int32_t turn, std::size_t kept) const {
  std::vector<std::string> lines;
  for (const TRecordedCanvas& drawn : recordCanvas_) {
    if (drawn.slot != inspected_ || drawn.turn > turn) continue;
    for (const TCanvasOp& op : drawn.ops) {
      if (op.kind == TCanvasOp::Log) lines.push_back(op.text);
    }
  }
  // Drops the oldest lines: with 5 lines and `kept` 3, the first 2 go.
  if (lines.size() > kept)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kept));
  return lines;
}

}  // namespace skitterun
