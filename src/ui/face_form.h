#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "draw/scene_image.h"
#include "maze/grid.h"
#include "maze/maze_generator.h"
#include "maze/scene.h"
#include "plugin/brain_host.h"
#include "plugin/stop_signals.h"
#include "race/race.h"
#include "replay/fewest_series.h"
#include "replay/history.h"
#include "replay/race_record.h"
#include "replay/stop_conditions.h"
#include "ui/board_view_model.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QTimer;

namespace skitterun {

class TBoardImageWidget;
class TDialogs;
class THelpForm;
class TInspectorForm;
class TLiveSurfaceWidget;
class TPanel;
class TSceneWidget;
class TSpinButton;
struct TInspection;

// The turn timer's interval by RunSpeed, in milliseconds; a record plays back at the same speeds.
inline constexpr std::array<int, 4> TurnIntervals{0, 600, 150, 50};

// A window timer whose countdown restarts only when its interval or enabled flag really changes.
class TWindowTimer {
 public:
  TWindowTimer(QObject* parent, int interval, std::function<void()> onTick);
  void SetInterval(int ms);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  int Interval() const;
  // Milliseconds till the next tick; 0 when it is due or the timer stopped.
  int Remaining() const;

 private:
  QTimer* timer_;
};

// The main window: the six name panels, the maze and race controls, the turn counter and the board.
// It owns the program's maze, density setting, random source and race; its handlers are the
// commands, and every error they raise ends at ReportError.
//
// It also keeps the history of the current race and shows it: the board's menu (right click, the
// Menu key) and its shortcuts switch the trails on and off, open the ant inspector and open race
// records. While the board shows an earlier turn or a record, the race's own ticks take no turn
// and place no ant, so the past and the present never share the screen; the controls keep the
// states the race gives them. Which moment shows is its board view model's to decide; the window
// draws it.
class TFaceForm final : public QWidget,
                        private TRaceWindow,
                        private TSlowCallWatcher,
                        private TBoardScreen {
 public:
  TFaceForm(const TBrains& brains, TDialogs& dialogs, QWidget* parent = nullptr);
  ~TFaceForm() override;

  // The hosts behind the brains: their printed lines are passed on while the window runs, and a
  // slot file rebuilt on disk is bound afresh at the next placement.
  void SetBrainHosts(THostedLineup* hosts);
  // Asks the user about a brain that takes long, through the dialogs.
  TSlowCallWatcher& BrainWatcher() { return *this; }
  // Hears the program's stop signals: the user's (or the system's) end the window as Exit does;
  // one that a brain's process sent is that brain's fault, in the error box, and the window
  // carries on.
  void ListenForStopSignals(TStopSignals& stops);
  // Ends the window as Exit does, from wherever it is: no box waits for an answer meanwhile.
  void Quit();
  bool Quitting() const { return quitting_; }

  // Handlers, named after control and event.
  void GenerateButtonClick();
  void LoadButtonClick();
  void SaveButtonClick();
  void RunButtonClick();
  void StopButtonClick();
  void StepButtonClick();
  void RestartButtonClick();
  void RadioGroup1Click(int index);
  void SpinButton2UpClick();
  void SpinButton2DownClick();
  void HelpButtonClick();
  void ExitButtonClick();
  void Timer1Timer();
  void RandomizeTimerTimer();

  // The board's menu, also by shortcut: "Show Trails" (T), "Inspect Ant n" (Ctrl+n, or a double
  // click on its name panel), "Open Race Record..." (Ctrl+O).
  void ShowTrailsClick();
  void InspectAntClick(int slot);
  // The inspector and the marks on `slot`, whichever moment the board shows.
  void Inspect(int slot);
  void OpenRaceRecordClick();
  // The inspector's "Save Picture…": the board as it shows now, as a PNG file.
  void SavePictureClick();
  // Shows a race record on the board, to play back or scrub; false when it could not be read, after
  // the standard error box, with nothing changed. `skitterun --replay FILE` comes here.
  bool OpenRaceRecord(const std::string& path);
  // Loads a maze file as "Load Maze" does; false when it could not be read, after the standard
  // error box. `skitterun --maze FILE` comes here.
  bool LoadMazeFile(const std::string& path);
  // Presses Run once the ants are placed (at once when they are): `skitterun --run`.
  void RunWhenPlaced();

  // The board at the end of `turn` of the race (or of the open record), 0 .. its last turn.
  void ShowTurn(std::int32_t turn);
  // Back to the window's own race as it is now; a record is closed.
  void ShowLive();
  // Plays the turns after the one shown at the inspector's run speed, up to the last.
  void Play(bool play);

  // The inspector's "Stop when" for `slot`; any slot's condition pauses the race after its turn.
  void SetStopWhen(int slot, const TStopWhen& stop);
  const TStopConditions& StopConditions() const { return stops_; }
  // The maze's name as the printed lines and the inspector give it: "seed:S" for a generated one
  // (the runner's `--seed S` races the same maze at the same density), a file's name for a loaded
  // one; empty before the first.
  const std::string& MazeName() const { return mazeName_; }
  // Why the race last paused by itself; empty once it goes on.
  const QString& StoppedBy() const { return stoppedBy_; }

  // 0 stopped, 1 slow, 2 medium, 3 fast.
  std::uint8_t RunSpeed = 0;
  void ApplyRunSpeed();
  void ShowDensity();

  // For tests (the runner's snapshot test among them): the state and widgets behind the window,
  // and what the board shows.
  const TBoardViewModel& Board() const { return board_; }
  TMaze& Maze() { return maze_; }
  TRace& Race() { return *race_; }
  TDensitySetting& Density() { return density_; }
  TWindowTimer& TurnTimer() { return *timer1_; }
  TWindowTimer& PlacementTimer() { return *randomizeTimer_; }
  TWindowTimer& PlayTimer() { return *playTimer_; }
  TBoardImageWidget& MazeBox() { return *mazeBox_; }
  TLiveSurfaceWidget& RealTimePaint() { return *realTimePaint_; }
  QPushButton* Button(TControl control) const;
  QLabel* BrainFile(int slot) const { return brainFile_[static_cast<std::size_t>(slot - 1)]; }
  QLabel* CallCount() const { return callCount_; }
  QLabel* DensityLabel() const { return densityLabel_; }
  TSpinButton* SpinButton2() const { return spinButton2_; }
  QButtonGroup* RadioGroup1() const { return radioGroup1_; }
  QLabel* Image1() const { return image1_; }
  QPushButton* HelpButton() const { return helpButton_; }
  QPushButton* ExitButton() const { return exitButton_; }
  THelpForm* HelpForm() const { return help_.get(); }
  TInspectorForm& Inspector();
  QMenu* BoardMenu() const { return boardMenu_; }
  QAction* TrailsAction() const { return trailsAction_; }
  QAction* InspectAction(int slot) const {
    return inspectActions_.at(static_cast<std::size_t>(slot - 1));
  }
  QAction* OpenRecordAction() const { return openRecordAction_; }
  TPanel* MazePanel() const { return mazePanel_; }
  TPanel* NamePanel(int slot) const { return panel_.at(static_cast<std::size_t>(slot - 1)); }
  TSceneWidget& PastBox() { return *pastBox_; }
  // The board as the screen shows it: the live board with its trails, or another moment's.
  QImage ShownBoard() const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // TRaceWindow
  void SetEnabled(TControl control, bool enabled) override;
  void SetBrainName(int slot, const std::string& name) override;
  void SetCallCount(const std::string& text) override;
  void SetPlacementTimer(bool enabled) override;
  void StopTurnTimer() override;
  void ShowMessage(const std::string& text) override;
  // TSlowCallWatcher
  bool Wait(const TSlowCall& call) override;
  // TBoardScreen
  void ShowMoment(const TRaceMoment& moment) override;
  void ShowLiveBoard() override;
  void ShowNames(const std::array<std::string, SlotCount>& names) override;
  void ShowTrails(bool shown) override;
  void ShowMarks() override;
  void SetPlaySpeed(int speed) override;
  void StateChanged() override;

  void LoadMaze(const QString& file);
  bool runWhenPlaced_ = false;
  // Before a placement: every slot whose file changed is bound afresh, or keeps its brain.
  void RefreshBrains();
  // After a turn or a placement tick, however it ended: what the brains drew comes to the board.
  void CollectCanvas();
  struct TCanvasCollector {
    TFaceForm& form;
    ~TCanvasCollector() { form.CollectCanvas(); }
  };
  void BuildControls();
  void BuildBoardMenu();
  // One turn of the race, after which the stop conditions are asked, even when a brain's fault
  // cut it short.
  void RaceTurn();
  void CheckStops(const std::array<TAnt, SlotCount>& before, std::int32_t turnsBefore);
  // A placement has begun on the maze named MazeName(): trails and marks of the last race leave the
  // screen, and the printed lines get a line between the races.
  void RaceBegan();
  // After every command and tick: the inspector follows the race.
  void FollowRace();
  void RefreshInspector(const TRaceMoment* moment = nullptr);
  TInspection Inspection(const TRaceMoment& moment) const;
  TRaceMoment LiveMoment() const;
  void AddPrinted(int slot, std::string_view line);
  void Enable(std::initializer_list<TControl> controls, bool enabled);
  // Runs a command or tick; an error it raises is shown in the standard error box and the window
  // carries on in the state the command had reached.
  void Guarded(const std::function<void()>& command);
  void ReportError(const QString& text);
  template <typename F>
  void Connect(QPushButton* button, F handler);

  TDialogs& dialogs_;
  // Built at the first "Help": laying out the guide would cost about half the start-up.
  std::unique_ptr<THelpForm> help_;
  THostedLineup* hosts_ = nullptr;
  // One for each slot whose host prints into a socket still open.
  std::array<QSocketNotifier*, SlotCount> outputWatches_{};
  TStopSignals* stopSignals_ = nullptr;
  bool quitting_ = false;
  void HearStopSignals();
  void WatchOutput(int slot, int fd);
  void GetHostsReady(std::chrono::milliseconds soon);

  // Widgets (children of this window; Qt deletes them).
  std::array<TPanel*, SlotCount> panel_{};
  std::array<QLabel*, SlotCount> brainFile_{};
  QLabel* densityLabel_ = nullptr;
  TSpinButton* spinButton2_ = nullptr;
  std::array<QPushButton*, 7> buttons_{};  // by TControl
  QPushButton* exitButton_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QGroupBox* radioBox_ = nullptr;
  QButtonGroup* radioGroup1_ = nullptr;
  QLabel* callCount_ = nullptr;
  QLabel* image1_ = nullptr;
  TPanel* mazePanel_ = nullptr;
  TBoardImageWidget* mazeBox_ = nullptr;
  TLiveSurfaceWidget* realTimePaint_ = nullptr;
  std::unique_ptr<TWindowTimer> timer1_;
  std::unique_ptr<TWindowTimer> randomizeTimer_;

  // The program's state.
  TMaze maze_;
  TRandom random_;
  TDensitySetting density_;
  std::unique_ptr<TBoardPainter> painter_;
  std::unique_ptr<TAntDrawer> antDrawer_;
  std::unique_ptr<TSpriteLedger> ledger_;  // the ants draw through it, so the history sees them
  std::unique_ptr<TRace> race_;
  TRaceHistory history_;
  std::string mazeName_;
  TStopConditions stops_;
  QString stoppedBy_;
  TFewestSeries fewestSeries_;  // of the race the board looks back on

  // Seeing the race again.
  TBoardViewModel board_{history_, static_cast<TBoardScreen&>(*this)};
  std::array<std::deque<QString>, SlotCount> printed_;
  bool printedChanged_ = false;
  bool followPosted_ = false;  // a look at the printed lines waits in the event queue
  TSceneRenderer renderer_;
  TSceneWidget* pastBox_ = nullptr;
  QMenu* boardMenu_ = nullptr;
  QAction* trailsAction_ = nullptr;
  std::array<QAction*, SlotCount> inspectActions_{};
  QAction* openRecordAction_ = nullptr;
  std::unique_ptr<TWindowTimer> playTimer_;
  std::unique_ptr<TInspectorForm> inspector_;
};

// The caption: the title, a run of spaces, the free-distribution notice.
extern const char* const FaceFormCaption;

}  // namespace skitterun
