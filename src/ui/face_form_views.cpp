// The main window's look back at a race: the board's menu and shortcuts, the trails, the history
// of the current race, race records and the ant inspector.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/errors.h"
#include "face_form.h"
#include "maze/master_solver.h"
#include "plugin/brain_library.h"
#include "replay/race_record.h"
#include "ui/board_widgets.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/inspector_form.h"

namespace skitterun {

namespace {

// Printed lines kept per slot for the inspector.
constexpr std::size_t PrintedKept = 200;

const char* const BoardTip =
    "Right-click the board, or press the Menu key, for its menu:\n"
    "Show Trails (T)\n"
    "Inspect Ant 1\u2026 6 (Ctrl+1 \u2026 Ctrl+6, or double-click a name)\n"
    "Open Race Record\u2026 (Ctrl+O)";

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Needs the panels, the maze box and the live surface to exist already, since it sets tooltips and
// event filters on them.
void TFaceForm::BuildBoardMenu() {
  pastBox_ = new TSceneWidget(mazePanel_);
  pastBox_->move(5, 5);
  const QString tip = QString::fromUtf8(BoardTip);
  for (QWidget* w : std::initializer_list<QWidget*>{mazePanel_, mazeBox_, realTimePaint_, pastBox_})
    w->setToolTip(tip);

  boardMenu_ = new QMenu(this);
  const auto add = [this](const QString& caption, const QKeySequence& keys,
                          std::function<void()> command) {
    auto* action = new QAction(caption, this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // The command's errors end inside Guarded, so FollowRace still runs after a failed command and
    // the inspector shows the state it had reached.
    connect(action, &QAction::triggered, this, [this, command] {
      Guarded(command);
      FollowRace();
    });
    addAction(action);  // the shortcut works whether or not the menu is open
    boardMenu_->addAction(action);
    return action;
  };
  trailsAction_ =
      add(QStringLiteral("Show Trails"), QKeySequence(Qt::Key_T), [this] { ShowTrailsClick(); });
  // Qt flips a checkable action's mark before it emits triggered; ShowTrails then sets the mark
  // from the state it is given. setChecked emits no triggered, so the two do not loop.
  trailsAction_->setCheckable(true);
  boardMenu_->addSeparator();
  for (int slot = 1; slot <= SlotCount; ++slot) {
    // Qt numbers the digit keys in a row, so slot 3 gives Key_0 + 3 = Key_3, that is Ctrl+3.
    inspectActions_[static_cast<std::size_t>(slot - 1)] =
        add(QStringLiteral("Inspect Ant %1\u2026").arg(slot),
            QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + slot)),
            [this, slot] { InspectAntClick(slot); });
  }
  boardMenu_->addSeparator();
  openRecordAction_ = add(QStringLiteral("Open Race Record\u2026"),
                          QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenRaceRecordClick(); });
  for (TPanel* panel : panel_) panel->installEventFilter(this);
}

void TFaceForm::contextMenuEvent(QContextMenuEvent* event) {
  // With the Menu key the pointer may be anywhere, so the position is tested for clicks alone and
  // the menu opens 40 pixels in from the panel's corner.
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  if (!keyboard && !mazePanel_->geometry().contains(event->pos())) {
    event->ignore();
    return;
  }
  // Not exec(): the menu must not hold up the race's timers while it is open.
  boardMenu_->popup(keyboard ? mazePanel_->mapToGlobal(QPoint(40, 40)) : event->globalPos());
  event->accept();
}

bool TFaceForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    // The index plus one is the slot: a hit on panel_[2] inspects ant 3. Returning true keeps the
    // double click from the panel itself.
    const auto it = std::find(panel_.begin(), panel_.end(), watched);
    if (it != panel_.end()) {
      const int slot = static_cast<int>(it - panel_.begin()) + 1;
      Guarded([this, slot] { InspectAntClick(slot); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Built at first use and kept, so its callbacks are wired once. Those that run commands go through
// Guarded, which puts their errors in the box instead of letting them escape into Qt's event
// handling.
TInspectorForm& TFaceForm::Inspector() {
  if (!inspector_) {
    inspector_ = std::make_unique<TInspectorForm>();
    inspector_->setFont(font());
    inspector_->onSlot = [this](int slot) { Guarded([this, slot] { Inspect(slot); }); };
    inspector_->onMarks = [this](bool shown) {
      Guarded([this, shown] { board_.SetMarks(shown); });
    };
    inspector_->onTurn = [this](std::int32_t turn) { Guarded([this, turn] { ShowTurn(turn); }); };
    inspector_->onSavePicture = [this] { Guarded([this] { SavePictureClick(); }); };
    inspector_->onStopWhen = [this](const TStopWhen& stop) {
      Guarded([this, &stop] { SetStopWhen(board_.Inspected(), stop); });
    };
    inspector_->onLive = [this] { Guarded([this] { ShowLive(); }); };
    inspector_->onPlay = [this](bool play) { Guarded([this, play] { Play(play); }); };
    // Without the inspector nothing could bring the board back from the past.
    inspector_->onClose = [this] {
      mazeBox_->SetMarks(nullptr, 0, 0);  // the marks are the inspected brain's
      Guarded([this] { ShowLive(); });
    };
    // Touches the interval alone, so a new speed neither starts nor stops a playback: speed 2
    // gives 150 ms a turn.
    inspector_->onSpeed = [this](int speed) {
      playTimer_->SetInterval(TurnIntervals.at(static_cast<std::size_t>(speed)));
    };
    // Choosing the slot is the inspector's business too: Ctrl+1 … Ctrl+6 work in it.
    for (QAction* action : inspectActions_) inspector_->addAction(action);
    inspector_->PlaceBeside(*this);
  }
  return *inspector_;
}

void TFaceForm::ShowTrailsClick() {
  board_.SetTrails(!board_.TrailsShown());
}

// mazeBox_ gets the address of the window's own trails, and null switches them off.
void TFaceForm::ShowTrails(bool shown) {
  trailsAction_->setChecked(shown);
  mazeBox_->SetTrails(shown ? &history_.Trails() : nullptr);
}

// The slot is checked before the inspector opens, so a bad number throws with nothing changed. The
// raise comes first because RefreshInspector passes over an inspector that is not visible.
void TFaceForm::InspectAntClick(int slot) {
  if (slot < 1 || slot > SlotCount)
    throw TRangeError("Range check error: slot " + std::to_string(slot));
  Inspector().Raise();
  Inspect(slot);
}

void TFaceForm::Inspect(int slot) {
  board_.Inspect(slot);
}

void TFaceForm::OpenRaceRecordClick() {
  const std::optional<QString> file = dialogs_.OpenRaceRecordFile(this);
  if (file) OpenRaceRecord(file->toStdString());
}

// A failed save throws, and the Guarded around onSavePicture turns that into the error box.
void TFaceForm::SavePictureClick() {
  const std::optional<QString> file = dialogs_.SavePictureFile(inspector_.get());
  if (!file) return;
  if (!ShownBoard().save(*file, "PNG"))
    throw TFileError("Cannot write the picture \"" + file->toStdString() + "\"");
}

// The flag turns true as the command's last step, so an error anywhere before it returns false.
bool TFaceForm::OpenRaceRecord(const std::string& path) {
  bool opened = false;
  Guarded([&] {
    // Read and raced again before anything changes: a bad record leaves the window as it was.
    TRaceRecord record = LoadRaceRecord(path);
    std::unique_ptr<TRaceHistory> replay = TRaceHistory::TakeRecord(record, path);
    std::array<std::string, SlotCount> names;
    for (int slot = 1; slot <= SlotCount; ++slot)
      names[static_cast<std::size_t>(slot - 1)] = BrainFile(slot)->text().toStdString();
    board_.OpenRecord(std::move(replay), std::move(record.canvas),
                      std::filesystem::path(path).filename().string(), names);
    Inspector().Raise();
    // A refresh asked for while the inspector was hidden did nothing, so it is filled again after
    // the raise.
    RefreshInspector();
    opened = true;
  });
  return opened;
}

void TFaceForm::ShowTurn(std::int32_t turn) {
  board_.ShowTurn(turn);
}

void TFaceForm::ShowLive() {
  board_.ShowLive();
}

void TFaceForm::Play(bool play) {
  if (play) {
    board_.Play(inspector_ ? inspector_->PlaySpeed() : 3);
  } else {
    board_.Pause();
  }
}

// Draws the moment into pastBox_ and raises that over the live board, whose own widgets stay as
// they are. The counter then shows the past turn until ShowLiveBoard puts the race's count back.
void TFaceForm::ShowMoment(const TRaceMoment& moment) {
  const TRaceHistory& source = board_.Source();
  const std::int32_t turn = board_.ShownTurn();
  // The layer below points into this optional, so it must live until Render returns. It stays
  // empty unless marks are on and the inspector is visible.
  std::optional<TCanvasPicture> marks;
  if (board_.MarksShown() && inspector_ && inspector_->isVisible())
    marks = board_.CanvasShown(turn);
  // The layer's column moves one to the right per slot: with StartX 10, slot 3 gives 12.
  const TCanvasLayer layer{marks ? &*marks : nullptr,
                           source.Maze().StartX() + board_.Inspected() - 1, source.Maze().StartY()};
  pastBox_->SetImage(renderer_.Render(source.Maze(), moment.scene, board_.TrailsShown(), &layer));
  pastBox_->show();
  pastBox_->raise();
  SetCallCount(std::to_string(turn));
  RefreshInspector(&moment);
}

void TFaceForm::ShowLiveBoard() {
  pastBox_->hide();
  SetCallCount(race_->CallCount());
  RefreshInspector();
}

void TFaceForm::ShowNames(const std::array<std::string, SlotCount>& names) {
  for (int slot = 1; slot <= SlotCount; ++slot)
    SetBrainName(slot, names[static_cast<std::size_t>(slot - 1)]);
}

// Speed 0 stops playback. Otherwise the interval is set before the timer is enabled, so the first
// countdown already has the right length; a speed above 3 makes at() throw.
void TFaceForm::SetPlaySpeed(int speed) {
  if (speed == 0) {
    playTimer_->SetEnabled(false);
    return;
  }
  playTimer_->SetInterval(TurnIntervals.at(static_cast<std::size_t>(speed)));
  playTimer_->SetEnabled(true);
}

void TFaceForm::StateChanged() {
  RefreshInspector();
}

// mazeName_ must already name the new maze, because the separator line quotes it.
void TFaceForm::RaceBegan() {
  stoppedBy_.clear();
  // The trails are laid on at each repaint: the last race's must leave the whole board.
  if (board_.TrailsShown()) mazeBox_->update();
  // The live marks are the log's, as a look back draws them: a race starts with none.
  board_.RaceBegan();
  if (board_.MarksShown()) mazeBox_->update();
  // The last race's lines end here, those still in the pipes too; a line tells the races apart.
  if (hosts_) {
    for (const auto& brain : *hosts_) {
      if (brain) brain->DrainOutput();
    }
  }
  const QString separator =
      QStringLiteral("\u2014 race on maze %1 \u2014").arg(FromUtf8(mazeName_));
  for (std::size_t slot = 0; slot < printed_.size(); ++slot) {
    // A slot that has printed nothing gets no separator, so its list stays empty until its first
    // line.
    if (printed_[slot].empty()) continue;
    AddPrinted(static_cast<int>(slot) + 1, separator.toStdString());
  }
}

// Has a Guarded of its own because it runs after the command's has ended.
void TFaceForm::FollowRace() {
  Guarded([this] { RefreshInspector(); });
}

// Meant for figures, not for drawing: the scene is left at its default.
TRaceMoment TFaceForm::LiveMoment() const {
  TRaceMoment moment;
  moment.turn = history_.Turns();
  moment.racers = race_->Racers;
  moment.winners = race_->WinnerCount;
  // An index past SlotCount is cut to it, so with six slots 7 still counts as six ants placed.
  moment.placed = std::min<std::uint8_t>(race_->PlacementIndex, SlotCount);
  return moment;
}

// Takes its figures from the history the board shows, the race's or a record's. The stop
// conditions, the pause reason and the maze name come from the window even while a record is open.
TInspection TFaceForm::Inspection(const TRaceMoment& moment) const {
  const TRaceHistory& source = board_.Source();
  const int inspected = board_.Inspected();
  TInspection in;
  in.slot = inspected;
  in.hasRace = source.Started();
  in.live = board_.View() == TBoardViewModel::TView::Live;
  in.record = board_.View() == TBoardViewModel::TView::Record;
  in.recordName = QString::fromStdString(board_.RecordName());
  in.playing = board_.Playing();
  in.held = board_.Held();
  in.marks = board_.MarksShown();
  in.stopWhen = stops_.Of(inspected);
  in.stoppedBy = stoppedBy_;
  in.mazeName = FromUtf8(mazeName_);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    // The name is filled in before the skip below, so no slot lacks one. With conditions on 2 and
    // 5 while 1 is inspected, otherStops reads "2, 5".
    in.names[static_cast<std::size_t>(slot - 1)] = FromUtf8(source.Name(slot));
    if (slot == inspected || !stops_.Of(slot).Any()) continue;
    if (!in.otherStops.isEmpty()) in.otherStops += QStringLiteral(", ");
    in.otherStops += QString::number(slot);
  }
  in.name = in.names[static_cast<std::size_t>(inspected - 1)];
  if (in.record) {
    in.file = FromUtf8(source.File(inspected));
    // What a brain printed is not in a record, what it logged on its canvas is: up to this turn.
    for (const std::string& line : board_.RecordedLog(moment.turn, PrintedKept))
      in.printed << FromUtf8(line);
    in.hasPrinted = !in.printed.isEmpty();
  } else if (hosts_ && (*hosts_)[static_cast<std::size_t>(inspected - 1)]) {
    in.file =
        QString::fromStdString((*hosts_)[static_cast<std::size_t>(inspected - 1)]->File().string());
    in.hasPrinted = true;
    const auto& printed = printed_[static_cast<std::size_t>(inspected - 1)];
    in.printed = QStringList(printed.begin(), printed.end());
  } else {
    in.file = QString::fromStdString(BrainFileName(inspected));
  }
  // Without a race there is nothing to compute from, so the fields below keep their defaults.
  if (!in.hasRace) return in;
  in.figures = source.FiguresAt(inspected, moment);
  const TAnt& ant = in.figures.ant;
  // The count starts from the ant's position, so it needs an ant that is placed and has not
  // finished.
  if (in.figures.placed && ant.Placed() && !ant.Finished)
    in.fewest = FewestAdvances(source.Maze(), ant.X, ant.Y);
  in.decisions = source.DecisionsUpTo(inspected, moment.turn, TInspectorForm::DecisionsShown);
  in.shown = moment.turn;
  in.last = source.Turns();
  // A pointer to the member, not a copy. inspector_ is declared after fewestSeries_, so it is
  // destroyed first and cannot outlive the series.
  in.series = &fewestSeries_;
  return in;
}

void TFaceForm::RefreshInspector(const TRaceMoment* moment) {
  // Cleared even when the inspector is hidden: the lines stay in printed_, and the next refresh
  // that runs copies them from there.
  printedChanged_ = false;
  if (!inspector_ || !inspector_->isVisible()) return;
  fewestSeries_.Follow(board_.Source());
  // ShowMoment passes the moment it drew, which saves rebuilding it; otherwise it comes from the
  // running race or, for a past turn, from MomentAt.
  if (moment) {
    inspector_->Show(Inspection(*moment));
  } else if (board_.View() == TBoardViewModel::TView::Live) {
    inspector_->Show(Inspection(LiveMoment()));
  } else {
    inspector_->Show(Inspection(board_.Source().MomentAt(board_.ShownTurn())));
  }
}

// Keeps the last 200 lines: the 201st pushes out the first. Slot 0 wraps to a huge index, so at()
// throws.
void TFaceForm::AddPrinted(int slot, std::string_view line) {
  auto& lines = printed_.at(static_cast<std::size_t>(slot - 1));
  lines.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  if (lines.size() > PrintedKept) lines.pop_front();
  printedChanged_ = true;
}

// grab paints the panel with its visible children, so the past box is in the picture when it is up
// and the live board otherwise.
QImage TFaceForm::ShownBoard() const {
  return mazePanel_->grab(QRect(5, 5, BoardWidth, BoardImageHeight))
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace skitterun
