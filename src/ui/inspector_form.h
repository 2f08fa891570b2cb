#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "replay/fewest_series.h"
#include "replay/history.h"
#include "replay/stop_conditions.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace skitterun {

class TFewestChart;
class TLabelBox;

// Everything the inspector shows, for one slot at one moment.
struct TInspection {
  int slot = 1;
  std::array<QString, SlotCount> names;  // the selector's entries
  QString name;                          // the brain's name, as its Reset gave it
  QString file;                          // its library
  TSlotFigures figures;
  std::optional<std::int32_t> fewest;  // advances from its block to the exit; none: no way out
  std::vector<TDecision> decisions;    // the last ones, oldest first
  QStringList printed;                 // what its brain printed, oldest first
  bool hasPrinted = false;             // the brain runs in a host that passes its lines on
  std::int32_t shown = 0;              // the turn the board shows
  std::int32_t last = 0;               // the last turn there is
  bool live = true;                    // the board shows the race as it runs
  bool record = false;                 // the turns are a race record's
  bool hasRace = false;                // there is a race to look at
  bool playing = false;
  bool held = false;                      // a turn of the race was asked for and not taken
  QString recordName;                     // the record's file
  bool marks = false;                     // the brain's canvas is shown over the board
  TStopWhen stopWhen;                     // the slot's
  QString otherStops;                     // the other slots with a condition on: "2, 5"
  QString stoppedBy;                      // why the race paused by itself, while it waits
  QString mazeName;                       // the live race's maze: "seed:7", a file's name
  const TFewestSeries* series = nullptr;  // for the chart: of the race the board looks back on
};

// The ant inspector: a separate window with a selector for the six slots, the selected ant's
// figures, its last decisions and what its brain printed, and the history's controls: a slider
// over the turns with step buttons, Home, End, Play at a run speed and Live. It only shows what
// it is given and says what was asked for; the main window decides.
//
//   +--------------------------------------------------------------+
//   | Ant [3 Red: Left Hand      v]                                |
//   | Brain, file, turns taken, advances, turns, block, heading... |
//   | Last decisions                | Printed by the brain         |
//   |   turn  question answer block |                              |
//   | Stop when: at turn, on a block, into a wall, ...              |
//   | [chart: fewest advances to the exit over the turns]          |
//   | [Home][<][=====slider======][>][End][go to turn][Play][Fast v][Live] |
//   | Turn 120 of 450: the race waits until Live.                  |
//   +--------------------------------------------------------------+
class TInspectorForm final : public QWidget {
 public:
  static constexpr std::size_t DecisionsShown = 200;

  explicit TInspectorForm(QWidget* parent = nullptr);

  std::function<void(int slot)> onSlot;
  std::function<void(std::int32_t turn)> onTurn;
  std::function<void()> onLive;
  std::function<void(bool play)> onPlay;
  std::function<void(int speed)> onSpeed;  // 1 slow .. 3 fast, as the run speeds
  std::function<void()> onClose;
  std::function<void(bool shown)> onMarks;
  std::function<void(const TStopWhen& stop)> onStopWhen;  // for the slot shown
  std::function<void()> onSavePicture;

  void Show(const TInspection& inspection);
  // Visible and in front; the main window stays usable.
  void Raise();
  // Beside `main` on its screen, as InspectorPlace says; for a first showing.
  void PlaceBeside(const QWidget& main);

  // How wide a brain's name may show before it is cut short with an ellipsis (a file's path half
  // as wide again): a name may be 255 bytes, far wider than any screen.
  static constexpr int NameWidth = 320;

  // The run speed Play plays at: 1 slow, 2 medium, 3 fast.
  int PlaySpeed() const;

  // The turn a drag of the slider moved to, asked for now instead of when the events before it are
  // through; nothing when none waits.
  void AskPendingTurn();

  // For tests: the controls and what they say.
  QComboBox* SlotBox() const { return slotBox_; }
  QSlider* Slider() const { return slider_; }
  QPushButton* HomeButton() const { return home_; }
  QPushButton* BackButton() const { return back_; }
  QPushButton* ForwardButton() const { return forward_; }
  QPushButton* EndButton() const { return end_; }
  QPushButton* PlayButton() const { return play_; }
  QPushButton* LiveButton() const { return live_; }
  QCheckBox* MarksBox() const { return marks_; }
  QComboBox* SpeedBox() const { return speed_; }
  QLabel* FiguresLabel() const { return figures_; }
  QLabel* StatusLabel() const { return status_; }
  QPlainTextEdit* DecisionsText() const { return decisions_; }
  QPlainTextEdit* PrintedText() const { return printed_; }
  QGroupBox* StopBox() const { return stopBox_; }
  QCheckBox* StopAtTurnBox() const { return stopAtTurn_; }
  QSpinBox* StopTurnField() const { return stopTurn_; }
  QCheckBox* StopOnBlockBox() const { return stopOnBlock_; }
  QSpinBox* StopXField() const { return stopX_; }
  QSpinBox* StopYField() const { return stopY_; }
  QCheckBox* StopOwnBox() const { return stopOwn_; }
  QCheckBox* StopIntoWallBox() const { return stopIntoWall_; }
  QCheckBox* StopInvalidBox() const { return stopInvalid_; }
  QCheckBox* StopAwayBox() const { return stopAway_; }
  QLineEdit* GoToTurnField() const { return goToTurn_; }
  TFewestChart* Chart() const { return chart_; }
  QPushButton* SavePictureButton() const { return savePicture_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AskTurn(std::int32_t turn);
  // The status keeps the height of its longest text, so that the buttons above it stay where they
  // are whichever text it shows.
  void FitStatus();
  // The decisions list shows `decisions`, or nothing without a race.
  void ShowDecisions(const std::vector<TDecision>* decisions);
  void BuildStopBox();
  TStopWhen StopWhenAsSet() const;
  void ShowStopWhen(const TInspection& in);
  // Beyond this many lines come and gone the list is set afresh.
  static constexpr std::size_t MaxLinesEdited = 64;

  QComboBox* slotBox_;
  TLabelBox* figuresBox_;
  QLabel* figures_;
  QPlainTextEdit* decisions_;
  QPlainTextEdit* printed_;
  QSlider* slider_;
  QPushButton* home_;
  QPushButton* back_;
  QPushButton* forward_;
  QPushButton* end_;
  QPushButton* play_;
  QComboBox* speed_;
  QPushButton* live_;
  TLabelBox* statusBox_;
  QLabel* status_;
  QCheckBox* marks_;
  QGroupBox* stopBox_;
  QCheckBox* stopAtTurn_;
  QSpinBox* stopTurn_;
  QCheckBox* stopOnBlock_;
  QSpinBox* stopX_;
  QSpinBox* stopY_;
  QCheckBox* stopOwn_;
  QCheckBox* stopIntoWall_;
  QCheckBox* stopInvalid_;
  QCheckBox* stopAway_;
  QLabel* otherStops_;
  QLineEdit* goToTurn_;
  TFewestChart* chart_;
  QPushButton* savePicture_;
  QTimer* scrubTimer_;
  std::optional<std::int32_t> pendingTurn_;               // dragged to and not yet asked for
  std::optional<std::vector<TDecision>> shownDecisions_;  // what the decisions list holds
  bool showing_ = false;  // Show is setting the controls: their signals are not requests
};

// Where a window of `size` (its frame included) goes beside the main window's frame `main` on
// `screen`: to its right when it fits there, else to its left, else on the side with more room and
// inside the screen as far as it can be; level with its top.
QPoint InspectorPlace(const QRect& main, const QSize& size, const QRect& screen);

// How the inspector writes an answer byte: the letter, or its code when it is not printable.
QString AnswerText(std::uint8_t answer);

}  // namespace skitterun
