/*
 * Runs the main window: builds its controls, drives the race from timers and keeps the buttons in
 * step with it. The window is also the race's TRaceWindow, so the race can call back to enable
 * buttons, show names and switch timers. Clicks and timer ticks go through Guarded, which reports
 * exceptions. A turn starts in Timer1Timer or StepButtonClick and passes through RaceTurn to
 * CheckStops, which may pause the race. RunSpeed, the timers and quitting_ are state shared by the
 * commands, and history_ observes the race. Brain hosts are handed in by SetBrainHosts and may be
 * absent.
 */
#include "face_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>

#include "base/errors.h"
#include "controls.h"
#include "dialogs.h"
#include "help_form.h"
#include "maze/maze_file.h"
#include "maze/util.h"
#include "pictures.h"
#include "ui/board_widgets.h"
#include "ui/inspector_form.h"
#include "window_font.h"

namespace skitterun {

const char* const FaceFormCaption =
    "Skitterun Brain Laboratory          Free software: copy it and share it freely";

namespace {

// In milliseconds, as the period of the placement timer.
constexpr int PlacementInterval = 250;

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns each byte into one character, so no byte sequence is invalid; FromUtf8 above replaces
// bytes that do not form valid UTF-8.
QString FromLatin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ToQColor(TColor c) {
  return QColor(c.r, c.g, c.b);
}

}  // namespace

// The QTimer belongs to parent, which deletes it, so this wrapper must not be used after parent is
// gone. The timer is created stopped.
TWindowTimer::TWindowTimer(QObject* parent, int interval, std::function<void()> onTick)
    : timer_(new QTimer(parent)) {
  // Qt's default coarse timer may be off by about 5 percent, which would make the pace of the
  // turns uneven.
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(interval);
  QObject::connect(timer_, &QTimer::timeout, timer_, std::move(onTick));
}

void TWindowTimer::SetInterval(int ms) {
  if (ms != timer_->interval()) timer_->setInterval(ms);  // restarts a running countdown
}

void TWindowTimer::SetEnabled(bool enabled) {
  // start() on a running QTimer begins its countdown again, so enabling twice must do nothing.
  if (enabled == timer_->isActive()) return;
  if (enabled) {
    timer_->start();
  } else {
    timer_->stop();
  }
}

bool TWindowTimer::Enabled() const {
  return timer_->isActive();
}
int TWindowTimer::Interval() const {
  return timer_->interval();
}
int TWindowTimer::Remaining() const {
  // remainingTime() gives -1 for a stopped timer and 0 for an overdue one; both come back as 0.
  return std::max(timer_->remainingTime(), 0);
}

// The steps of the body depend on one another: BuildControls makes the board widgets, the painter
// and the ant drawer draw on them, the ledger wraps the drawer, and the race takes the maze, the
// ledger and this window. The history is attached before the timers exist, so no tick can run a
// turn it does not see.
TFaceForm::TFaceForm(const TBrains& brains, TDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
  BuildControls();
  painter_ = std::make_unique<TBoardPainter>(maze_, *mazeBox_, *realTimePaint_);
  antDrawer_ = std::make_unique<TAntDrawer>(*mazeBox_);
  ledger_ = std::make_unique<TSpriteLedger>(*antDrawer_);
  maze_.SetPainter(*painter_);
  race_ = std::make_unique<TRace>(maze_, *ledger_, brains, static_cast<TRaceWindow&>(*this));
  history_.Follow(*race_, *ledger_);
  race_->SetObserver(&history_);
  // 100 is just a starting value, as ApplyRunSpeed sets the interval before it starts this timer.
  // FollowRace stands outside Guarded, so it runs after a tick that threw as well.
  timer1_ = std::make_unique<TWindowTimer>(this, 100, [this] {
    Guarded([this] { Timer1Timer(); });
    FollowRace();
  });
  randomizeTimer_ = std::make_unique<TWindowTimer>(this, PlacementInterval, [this] {
    Guarded([this] { RandomizeTimerTimer(); });
    FollowRace();
  });
  playTimer_ = std::make_unique<TWindowTimer>(this, TurnIntervals[3],
                                              [this] { Guarded([this] { board_.PlayTick(); }); });
  BuildBoardMenu();
  helpButton_->setFocus();
}

TFaceForm::~TFaceForm() {
  SetBrainHosts(nullptr);  // no printed line may reach a window that is gone
  // The maze outlives nothing that paints; detach it before the painter goes.
  maze_.SetPainter(NullPainter());
}

// Wires a button to a member function. The handler runs inside Guarded, and FollowRace comes after
// it even if it failed.
template <typename F>
void TFaceForm::Connect(QPushButton* button, F handler) {
  connect(button, &QPushButton::clicked, this, [this, handler] {
    Guarded([this, handler] { (this->*handler)(); });
    FollowRace();
  });
}

// The widgets made here get the window, or a panel or box in it, as parent, so Qt deletes them
// with the window. The race and the timers do not exist yet while this runs, so no handler may be
// set off from here.
void TFaceForm::BuildControls() {
  setWindowTitle(QString::fromLatin1(FaceFormCaption));
  setFont(WindowFont());
  setFixedSize(635, 428);
  move(-2, -1);
  // The face is in the button colour. Not by background role: children would inherit the role and
  // draw their text in the button text colour instead of their own.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  for (int i = 0; i < SlotCount; ++i) {
    // The index is the slot number less one. Slot 1 takes both its background and its text from
    // the palette, so the two fit together in a dark theme; the others show their racer colour on
    // white.
    const QColor background =
        i == 0 ? QApplication::palette().color(QPalette::Base) : QColor(Qt::white);
    panel_[i] = new TPanel(this, background);
    // Panels are 32 pixels apart: slot 1 is at y = 2, slot 3 at y = 66.
    panel_[i]->setGeometry(1, 2 + 32 * i, 215, 23);
    auto* label = new QLabel(QString::number(i + 1), panel_[i]);
    QFont bold = WindowFont();
    bold.setBold(true);
    label->setFont(bold);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText,
               i == 0 ? palette().color(QPalette::WindowText) : ToQColor(RacerColors[i]));
    label->setPalette(p);
    label->move(5, 3);
    label->setTextFormat(Qt::PlainText);  // a brain's name, however it looks
    // A long name shows as much as the panel holds; the rest is cut off.
    label->setMaximumWidth(215 - 5 - 2);
    label->adjustSize();
    brainFile_[i] = label;
  }

  densityLabel_ = new QLabel(this);
  densityLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  spinButton2_ = new TSpinButton(this);
  spinButton2_->setGeometry(92, 193, 20, 25);
  connect(spinButton2_->UpButton(), &QPushButton::clicked, this,
          [this] { Guarded([this] { SpinButton2UpClick(); }); });
  connect(spinButton2_->DownButton(), &QPushButton::clicked, this,
          [this] { Guarded([this] { SpinButton2DownClick(); }); });

  // One row of the table below per race control. The enabled column is the state before there is a
  // maze: Generate Maze and Load Maze can be pressed, the rest cannot.
  struct TButtonPlace {
    TControl control;
    const char* caption;
    QRect geometry;
    bool enabled;
    void (TFaceForm::*handler)();
  };
  const TButtonPlace places[] = {
      {TControl::GenerateButton,
       "Generate Maze",
       {120, 193, 87, 25},
       true,
       &TFaceForm::GenerateButtonClick},
      {TControl::SaveButton, "Save Maze", {120, 222, 87, 25}, false, &TFaceForm::SaveButtonClick},
      {TControl::LoadButton, "Load Maze", {8, 234, 75, 25}, true, &TFaceForm::LoadButtonClick},
      {TControl::RunButton, "Run", {8, 266, 75, 25}, false, &TFaceForm::RunButtonClick},
      {TControl::StopButton, "Stop", {8, 298, 75, 25}, false, &TFaceForm::StopButtonClick},
      {TControl::StepButton, "Single Step", {8, 330, 75, 25}, false, &TFaceForm::StepButtonClick},
      {TControl::RestartButton,
       "Start Over",
       {8, 362, 75, 25},
       false,
       &TFaceForm::RestartButtonClick},
  };
  for (const TButtonPlace& place : places) {
    auto* button = new QPushButton(QString::fromLatin1(place.caption), this);
    button->setGeometry(place.geometry);
    button->setEnabled(place.enabled);
    // Stored by enum value, so the order of the rows in the table does not matter to Button().
    buttons_[static_cast<std::size_t>(place.control)] = button;
    Connect(button, place.handler);
  }

  radioBox_ = new QGroupBox(QStringLiteral("Run Speed"), this);
  radioBox_->setGeometry(111, 264, 96, 57);
  radioGroup1_ = new QButtonGroup(this);
  const char* const speeds[] = {"Fast", "Medium", "Slow"};
  for (int i = 0; i < 3; ++i) {
    auto* item = new QRadioButton(QString::fromLatin1(speeds[i]), radioBox_);
    item->setGeometry(8, 13 + 14 * i, 84, 14);
    // The id is the row, 0 for Fast to 2 for Slow. The run speed is worked out from it as 3 - id,
    // so the order of the captions matters.
    radioGroup1_->addButton(item, i);
  }
  radioGroup1_->button(0)->setChecked(true);
  // Connected after Fast has been checked, because RadioGroup1Click reads timer1_, which is made
  // later. A change of speed toggles two buttons; the one going off is passed over.
  connect(radioGroup1_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) Guarded([this, id] { RadioGroup1Click(id); });
  });

  callCount_ = new QLabel(QStringLiteral("0"), this);
  callCount_->move(112, 324);
  callCount_->adjustSize();

  image1_ = new QLabel(this);
  image1_->setGeometry(95, 342, 118, 54);
  image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image1_->setPixmap(AntSidePicture());

  exitButton_ = new QPushButton(QStringLiteral("Exit"), this);
  exitButton_->setGeometry(8, 401, 75, 24);
  Connect(exitButton_, &TFaceForm::ExitButtonClick);
  helpButton_ = new QPushButton(QStringLiteral("Help"), this);
  helpButton_->setGeometry(97, 401, 116, 24);
  Connect(helpButton_, &TFaceForm::HelpButtonClick);

  mazePanel_ = new TPanel(this, Qt::white);
  mazePanel_->setGeometry(218, 0, 416, 427);
  mazeBox_ = new TBoardImageWidget(mazePanel_);
  mazeBox_->move(5, 5);
  // At the same place as the board image and created after it, so it is stacked above it.
  realTimePaint_ = new TLiveSurfaceWidget(mazePanel_);
  realTimePaint_->move(5, 5);

  // Tab order: Exit, Single Step, Generate, Save, Load, Run, Stop, Run Speed, Help, Start Over.
  QWidget* order[] = {exitButton_,
                      Button(TControl::StepButton),
                      Button(TControl::GenerateButton),
                      Button(TControl::SaveButton),
                      Button(TControl::LoadButton),
                      Button(TControl::RunButton),
                      Button(TControl::StopButton),
                      radioGroup1_->button(0),
                      helpButton_,
                      Button(TControl::RestartButton)};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  // The other speeds sit with "Fast"; Tab visits only the checked one of a radio group.
  setTabOrder(radioGroup1_->button(0), radioGroup1_->button(1));
  setTabOrder(radioGroup1_->button(1), radioGroup1_->button(2));
  setTabOrder(radioGroup1_->button(2), helpButton_);

  ShowDensity();
}

QPushButton* TFaceForm::Button(TControl control) const {
  return buttons_[static_cast<std::size_t>(control)];
}

// Qt does not support exceptions leaving a slot, so anything derived from std::exception ends here
// as a report. The caller is not told of the failure; one that needs to know sets a flag inside
// the command, as LoadMazeFile does.
void TFaceForm::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ReportError(QString::fromUtf8(e.what()));
  }
}

void TFaceForm::ReportError(const QString& text) {
  // A modal box would hold up the exit, so from Quit on errors go to standard error.
  if (quitting_) {
    StandardError().Write("skitterun: " + text.toStdString() + "\n");
    return;
  }
  dialogs_.ShowError(this, text);
}

// Goes through SetEnabled, so enabling Run here can also set off a run that RunWhenPlaced asked
// for.
void TFaceForm::Enable(std::initializer_list<TControl> controls, bool enabled) {
  for (TControl c : controls) SetEnabled(c, enabled);
}

// --- TRaceWindow

void TFaceForm::SetEnabled(TControl control, bool enabled) {
  Button(control)->setEnabled(enabled);
  // Once the placement is over: Run as the user would press it, from the event loop.
  if (control == TControl::RunButton && enabled && runWhenPlaced_) {
    // Cleared before the press is posted, so one request gives one press however often Run is
    // enabled. The posted call looks at the button again, since it may have been disabled in the
    // meantime.
    runWhenPlaced_ = false;
    QTimer::singleShot(0, this, [this] {
      if (Button(TControl::RunButton)->isEnabled()) Guarded([this] { RunButtonClick(); });
    });
  }
}

void TFaceForm::SetBrainName(int slot, const std::string& name) {
  QLabel* label = BrainFile(slot);
  label->setText(FromUtf8(name));
  label->adjustSize();
}

void TFaceForm::SetCallCount(const std::string& text) {
  callCount_->setText(FromLatin1(text));
  callCount_->adjustSize();  // grows to the right from x = 112
}

void TFaceForm::SetPlacementTimer(bool enabled) {
  randomizeTimer_->SetEnabled(enabled);
}

void TFaceForm::StopTurnTimer() {
  // Zero stands for a stopped race, and ApplyRunSpeed stops the timer for it. Setting both keeps
  // RunSpeed and the timer in agreement.
  RunSpeed = 0;
  ApplyRunSpeed();
}

void TFaceForm::ShowMessage(const std::string& text) {
  if (!quitting_) dialogs_.ShowMessage(this, FromLatin1(text));
}

// --- Brain hosts

bool TFaceForm::Wait(const TSlowCall& call) {
  // quitting_ is read again after the box, because a stop signal heard in the box's event loop can
  // call Quit. The result is then false even if the brain has answered.
  return !quitting_ && dialogs_.WaitForBrain(this, call) && !quitting_;
}

void TFaceForm::ListenForStopSignals(TStopSignals& stops) {
  // Held by address, and the notifier below reads its descriptor, so stops must outlive the
  // window.
  stopSignals_ = &stops;
  auto* notifier =
      new QSocketNotifier(static_cast<qintptr>(stops.Fd()), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] { HearStopSignals(); });
}

void TFaceForm::HearStopSignals() {
  if (!stopSignals_) return;
  for (const TStopSignals::TSignal& signal : stopSignals_->Take()) {
    if (signal.signal == SIGCHLD) {
      // Handled before quitting_ is looked at, so ended children are still reaped while the
      // program shuts down.
      ReapHandedOver();
      continue;
    }
    // Once Quit has run for one signal, the later ones of the same batch are dropped here.
    if (quitting_) continue;
    const TStopVerdict verdict =
        hosts_ ? JudgeStopSignal(signal, *hosts_, race_->CallCount()) : TStopVerdict{};
    switch (verdict.kind) {
      case TStopVerdict::Stop:
        Quit();
        break;
      case TStopVerdict::Fault:
        // A fault is both logged and shown in a box, while an ignored signal is just logged. The
        // log line comes first, as the box blocks until it is answered.
        StandardError().Write("skitterun: " + verdict.text + "\n");
        ReportError(FromUtf8(verdict.text));
        break;
      case TStopVerdict::Ignore:
        StandardError().Write(verdict.text + "\n");
        break;
    }
  }
}

void TFaceForm::Quit() {
  // Set before anything is closed: Wait, ShowMessage and ReportError look at it and open no new
  // box while the windows go away.
  quitting_ = true;
  timer1_->SetEnabled(false);
  randomizeTimer_->SetEnabled(false);
  board_.StopPlaying();
  if (help_) help_->close();
  if (inspector_) inspector_->close();
  close();
  // Out of every event loop, a modal box's too; none runs in a test that drives the window.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::quit();
}

// Moves the window from one line-up of hosts to another; null just detaches it. The old line-up
// must still exist at this point, because its brains are told to drop their callbacks, which
// capture this window.
void TFaceForm::SetBrainHosts(THostedLineup* hosts) {
  if (hosts_) {
    for (const auto& brain : *hosts_) {
      if (!brain) continue;
      brain->SetListener(nullptr);
      brain->SetOutputWatch(nullptr);
    }
  }
  // A descriptor of -1 removes a slot's notifier, so none is left watching an old host's socket.
  for (int slot = 1; slot <= SlotCount; ++slot) WatchOutput(slot, -1);
  hosts_ = hosts;
  if (!hosts_) return;
  for (const auto& brain : *hosts_) {
    if (!brain) continue;
    const int slot = brain->Slot();
    brain->SetListener([this, slot](std::string_view line) {
      AddPrinted(slot, line);
      // Lines heard during a call made outside the window's own events (a test's, say) are shown
      // once the window is back in its loop, as those the notifier brings are.
      if (followPosted_) return;
      // One posted call serves a whole burst: lines that arrive before it runs find the flag set
      // and post nothing more.
      followPosted_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            // Lowered before FollowRace, so a line heard during it posts a new call instead of
            // being left waiting.
            followPosted_ = false;
            if (printedChanged_) FollowRace();
          },
          Qt::QueuedConnection);
    });
    brain->SetOutputWatch([this, slot](int fd) { WatchOutput(slot, fd); });
  }
}

// Lines appear as a brain prints them, and the hosts never wait on a full socket; an idle window
// sleeps until one does.
void TFaceForm::WatchOutput(int slot, int fd) {
  // A reference into the array, so the assignments below change the slot's own entry. Slots count
  // from 1, the array from 0.
  QSocketNotifier*& watch = outputWatches_.at(static_cast<std::size_t>(slot - 1));
  if (watch && watch->socket() == fd) return;
  if (watch) {
    // Perhaps from within its own signal.
    watch->setEnabled(false);
    // Deleting an object inside its own signal is not allowed; deleteLater waits for the event
    // loop, and the notifier, already disabled, stays silent until then.
    watch->deleteLater();
    watch = nullptr;
  }
  if (fd < 0) return;
  watch = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
  connect(watch, &QSocketNotifier::activated, this, [this, slot] {
    if (!hosts_) return;
    // The brain is looked up at each signal and not captured, so a line-up that has been replaced
    // is not reached through an old pointer.
    const auto& brain = (*hosts_).at(static_cast<std::size_t>(slot - 1));
    if (brain) brain->DrainOutput();
    if (printedChanged_) FollowRace();
  });
}

// Binds afresh the brains whose file has changed on disk. A failure in one slot does not stop the
// others: the reasons are collected, one to a line, and shown in a single box at the end.
void TFaceForm::RefreshBrains() {
  if (!hosts_) return;
  QString problems;
  for (const auto& brain : *hosts_) {
    if (!brain || !brain->FileChanged()) continue;
    const std::string file = brain->File().filename().string();
    try {
      brain->Rebind();
      StandardError().Write("skitterun: " + file + " changed on disk: slot " +
                            std::to_string(brain->Slot()) + " bound it afresh.\n");
    } catch (const std::exception& e) {
      if (!problems.isEmpty()) problems += u'\n';
      problems += FromUtf8(file + " changed on disk but could not be bound; slot " +
                           std::to_string(brain->Slot()) + " keeps the brain it had. " + e.what());
    }
  }
  if (!problems.isEmpty()) ReportError(problems);
}

// --- Commands

void TFaceForm::ApplyRunSpeed() {
  // RunSpeed indexes TurnIntervals from 1 to 3, with 0 for stopped. The check comes first, so a
  // bad value leaves the timer as it was.
  if (RunSpeed > 3) throw TRangeError("Range check error: run speed " + std::to_string(RunSpeed));
  if (RunSpeed == 0) {
    timer1_->SetEnabled(false);
    return;
  }
  // On a running timer a new interval restarts the countdown, so a change of speed counts from
  // this moment.
  timer1_->SetInterval(TurnIntervals[RunSpeed]);
  timer1_->SetEnabled(true);
}

void TFaceForm::ShowDensity() {
  densityLabel_->setText(FromLatin1(density_.DensityLabel()));
  densityLabel_->adjustSize();
  // The left edge moves with the text: a label 30 pixels wide is put at x = 57.
  densityLabel_->move(87 - densityLabel_->width(), 198);  // the right edge stays at x = 87
}

// Switches the buttons off and stops both race timers before it touches the maze, so no turn or
// placement can fall due while the maze is being rebuilt.
void TFaceForm::GenerateButtonClick() {
  ShowLive();
  Enable({TControl::GenerateButton, TControl::LoadButton, TControl::SaveButton, TControl::RunButton,
          TControl::StepButton, TControl::RestartButton},
         false);
  randomizeTimer_->SetEnabled(false);
  timer1_->SetEnabled(false);
  RunSpeed = 0;
  ApplyRunSpeed();
  const std::uint64_t seed = ClockSeed();
  GenerateMaze(maze_, random_, density_.DensityWalls(), seed);
  // A generated maze has no file name, so its name carries the seed, as in seed:1234.
  mazeName_ = "seed:" + std::to_string(seed);
  painter_->DrawExitMarker();
  // Before StartOver, so that the new race begins with the brains as they now are on disk.
  RefreshBrains();
  race_->StartOver(false);
  RaceBegan();
}

void TFaceForm::LoadButtonClick() {
  const std::optional<QString> file = dialogs_.OpenMazeFile(this);
  if (!file) return;
  LoadMaze(*file);
}

// The flag is set once LoadMaze has returned, so false means it threw and the error was reported.
// A brain that could not be bound afresh is reported too but still gives true.
bool TFaceForm::LoadMazeFile(const std::string& path) {
  bool loaded = false;
  Guarded([&] {
    LoadMaze(QString::fromStdString(path));
    loaded = true;
  });
  return loaded;
}

// If Run is enabled already, enabling it again has the one purpose of posting the press from
// SetEnabled. Otherwise the request waits until Run is next enabled.
void TFaceForm::RunWhenPlaced() {
  runWhenPlaced_ = true;
  if (Button(TControl::RunButton)->isEnabled()) SetEnabled(TControl::RunButton, true);
}

void TFaceForm::LoadMaze(const QString& file) {
  // Read first: a file that cannot be read, like a cancelled dialog, changes nothing at all, not
  // even the moment or record on the board.
  const TWallGrid grid = ReadMazeFile(file.toStdString());
  ShowLive();
  Enable({TControl::GenerateButton, TControl::LoadButton, TControl::SaveButton, TControl::RunButton,
          TControl::StepButton, TControl::RestartButton},
         false);
  randomizeTimer_->SetEnabled(false);
  timer1_->SetEnabled(false);
  // The race is reset while both timers are stopped and before the walls change under it.
  race_->ResetForLoad();
  RunSpeed = 0;
  ApplyRunSpeed();
  maze_.Replace(grid);
  painter_->RedrawMaze();
  // GenerateButtonClick goes through StartOver; a load does not, so it begins the history itself.
  history_.Begin();
  mazeName_ = QFileInfo(file).fileName().toStdString();
  RaceBegan();
  RefreshBrains();
  // Last, because RefreshBrains may open an error box, whose event loop would deliver placement
  // ticks while the load was still under way.
  randomizeTimer_->SetEnabled(true);
}

void TFaceForm::SaveButtonClick() {
  const std::optional<QString> file = dialogs_.SaveMazeFile(this);
  if (!file) return;
  // What is saved is the maze on the board: a record's while one is shown.
  SaveMaze(board_.View() == TBoardViewModel::TView::Record ? board_.Source().Maze() : maze_,
           file->toStdString());
}

void TFaceForm::RunButtonClick() {
  board_.CloseRecord();
  stoppedBy_.clear();
  // Fast has id 0 and gives 3, Medium 2, Slow 1, so a running race does not get the 0 that means
  // stopped.
  RunSpeed = static_cast<std::uint8_t>(3 - radioGroup1_->checkedId());
  ApplyRunSpeed();
  SetEnabled(TControl::StopButton, true);
  Enable({TControl::RunButton, TControl::StepButton, TControl::RestartButton,
          TControl::GenerateButton, TControl::LoadButton, TControl::SaveButton},
         false);
}

// Pauses and does not reset: the racers and the maze stay as they are, and Run goes on from there.
// CheckStops uses it as well when a stop condition is met.
void TFaceForm::StopButtonClick() {
  board_.CloseRecord();
  RunSpeed = 0;
  ApplyRunSpeed();
  Enable({TControl::RunButton, TControl::StepButton, TControl::RestartButton}, true);
  SetEnabled(TControl::StopButton, false);
  Enable({TControl::GenerateButton, TControl::LoadButton, TControl::SaveButton}, true);
}

void TFaceForm::StepButtonClick() {
  board_.CloseRecord();
  stoppedBy_.clear();
  // The board shows the past: the step waits for Live.
  if (board_.TakeTurn()) RaceTurn();
  SetEnabled(TControl::RestartButton, true);
}

void TFaceForm::RestartButtonClick() {
  // Start Over keeps the maze, so unlike the other ways to a new race it leaves mazeName_ alone.
  ShowLive();
  RefreshBrains();
  race_->StartOver(true);
  RaceBegan();
}

void TFaceForm::RadioGroup1Click(int index) {
  if (!timer1_->Enabled()) return;  // read by the next "Run"
  RunSpeed = static_cast<std::uint8_t>(3 - index);
  ApplyRunSpeed();
}

void TFaceForm::SpinButton2UpClick() {
  // At the limit a click does nothing, so a held arrow, which keeps clicking, simply stays there.
  if (density_.DensityIndex() >= MaxDensityIndex) return;
  density_.SetDensityIndex(density_.DensityIndex() + 1);
  ShowDensity();
}

void TFaceForm::SpinButton2DownClick() {
  if (density_.DensityIndex() <= MinDensityIndex) return;
  density_.SetDensityIndex(density_.DensityIndex() - 1);
  ShowDensity();
}

void TFaceForm::HelpButtonClick() {
  // Made on first use and kept for the next. It is created without a parent, so Quit has to close
  // it separately.
  if (!help_) help_ = std::make_unique<THelpForm>();
  help_->Show();
}

void TFaceForm::ExitButtonClick() {
  close();
}

void TFaceForm::Timer1Timer() {
  // While the board holds the race back the tick is skipped but the timer runs on, so the turns
  // resume without another press of Run.
  if (!board_.TakeTurn()) return;
  // A host that missed the word wakes while the ones before it answer.
  GetHostsReady(std::chrono::milliseconds(0));
  RaceTurn();
  // Awake for the next turn's calls, rather than woken by each of them.
  if (timer1_->Enabled()) GetHostsReady(std::chrono::milliseconds(timer1_->Remaining()));
}

void TFaceForm::RaceTurn() {
  // DoTurn changes the racers, so their state is copied first for CheckStops to compare.
  const std::array<TAnt, SlotCount> before = race_->Racers;
  const std::int32_t turns = history_.Turns();
  try {
    // Lives just for the try block, so it is destroyed before CheckStops on both ways out, the
    // throwing one included.
    const TCanvasCollector collect{*this};
    race_->DoTurn();
  } catch (...) {
    // A turn can throw after the history has counted it, so the stop conditions are looked at
    // before the error travels on to Guarded.
    CheckStops(before, turns);
    throw;
  }
  CheckStops(before, turns);
}

void TFaceForm::CheckStops(const std::array<TAnt, SlotCount>& before, std::int32_t turnsBefore) {
  const std::int32_t turn = history_.Turns();
  // An unchanged count means the history gained no turn, so there is nothing new to judge.
  if (!stops_.Any() || turn == turnsBefore) return;
  std::array<TSlotTurn, SlotCount> seenInTurn;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    TSlotTurn& seen = seenInTurn[i];
    seen.before = before[i];
    seen.after = race_->Racers[i];
    // A slot with no decision in this turn keeps the defaults, which tells it apart from one that
    // was asked and answered.
    if (const std::optional<TDecision> decision = history_.DecisionIn(slot, turn)) {
      seen.asked = true;
      seen.facingWall = decision->facingWall;
      seen.answer = decision->answer;
    }
  }
  const std::optional<std::string> why = stops_.After(maze_, turn, seenInTurn);
  if (!why) return;
  stoppedBy_ = QStringLiteral("Stopped after turn %1: %2.").arg(turn).arg(FromUtf8(*why));
  // As "Stop" pauses it; a single step has paused it already, and a race that just ended stays
  // over.
  if (timer1_->Enabled()) StopButtonClick();
  // Brings back an inspector that was closed; one that was not made yet is not made here.
  if (inspector_ && !inspector_->isVisible()) inspector_->Raise();
}

void TFaceForm::SetStopWhen(int slot, const TStopWhen& stop) {
  stops_.Set(slot, stop);
}

// soon is how long until the hosts are needed: zero just before a turn, the rest of the timer's
// countdown after one.
void TFaceForm::GetHostsReady(std::chrono::milliseconds soon) {
  if (!hosts_) return;
  for (const auto& brain : *hosts_) {
    if (brain) brain->GetReady(soon);
  }
}

void TFaceForm::RandomizeTimerTimer() {
  // Placement waits while the board shows a past moment or a record. The timer keeps ticking, so
  // it goes on at the first tick after the return to Live.
  if (board_.View() != TBoardViewModel::TView::Live) return;
  const TCanvasCollector collect{*this};
  race_->RandomizeTimerTimer();
}

// --- The brains' canvases

void TFaceForm::CollectCanvas() {
  if (!hosts_) return;
  bool shownChanged = false;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto& brain = (*hosts_)[static_cast<std::size_t>(slot - 1)];
    if (!brain) continue;
    // Log lines went to the printed lines already. Of the rest, the history keeps what the picture
    // shows at the turn's end, so that a flood of marks over the same blocks costs it little.
    TCanvasOps ops = PictureOps(brain->TakeCanvasOps());
    if (ops.empty()) continue;
    // AddCanvas has to stand left of the ||. The other way round, the first slot with a change
    // would skip the call for later slots, whose operations have already been taken from their
    // hosts.
    shownChanged = board_.AddCanvas(slot, std::move(ops)) || shownChanged;
  }
  // One repaint after the loop serves all the slots, and none is asked for while the marks are
  // hidden.
  if (shownChanged && board_.MarksShown()) mazeBox_->update();
}

void TFaceForm::ShowMarks() {
  // Only over the live race: the canvas is what the brain believes now.
  const int slot = board_.Inspected();
  const bool shown = board_.MarksShown() && board_.View() == TBoardViewModel::TView::Live &&
                     inspector_ && inspector_->isVisible();
  // Null stands for no marks. The x is shifted by the slot: slot 1 gets StartX() itself, slot 4
  // gets StartX() + 3.
  mazeBox_->SetMarks(shown ? &board_.Canvas(slot) : nullptr, maze_.StartX() + slot - 1,
                     maze_.StartY(), &ledger_->Marks());
}

}  // namespace skitterun
