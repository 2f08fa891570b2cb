#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "maze/grid.h"
#include "maze/maze_generator.h"
#include "race/race.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace skitterun {

class TBoardImageWidget;
class TDialogs;
class THelpForm;
class TLiveSurfaceWidget;
class TPanel;
class TSpinButton;

// A window timer whose countdown restarts only when its interval or enabled flag really changes.
class TWindowTimer {
 public:
  TWindowTimer(QObject* parent, int interval, std::function<void()> onTick);
  void SetInterval(int ms);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  int Interval() const;
  QTimer& Timer() const { return *timer_; }

 private:
  QTimer* timer_;
};

// The main window: the six name panels, the maze and race controls, the turn counter and the board.
// It owns the program's maze, density setting, random source and race; its handlers are the
// commands, and every error they raise ends at ReportError.
class TFaceForm final : public QWidget, private TRaceWindow {
 public:
  TFaceForm(const TBrains& brains, TDialogs& dialogs, QWidget* parent = nullptr);
  ~TFaceForm() override;

  // The help window that "Help" shows (it is created after this window).
  void SetHelpForm(THelpForm* help) { help_ = help; }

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

  // 0 stopped, 1 slow, 2 medium, 3 fast.
  std::uint8_t RunSpeed = 0;
  void ApplyRunSpeed();
  void ShowDensity();

  // For tests and the screenshot tooling: the state behind the window.
  TMaze& Maze() { return maze_; }
  TRace& Race() { return *race_; }
  TDensitySetting& Density() { return density_; }
  TWindowTimer& TurnTimer() { return *timer1_; }
  TWindowTimer& PlacementTimer() { return *randomizeTimer_; }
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

 private:
  // TRaceWindow
  void SetEnabled(TControl control, bool enabled) override;
  void SetBrainName(int slot, const std::string& name) override;
  void SetCallCount(const std::string& text) override;
  void SetPlacementTimer(bool enabled) override;
  void StopTurnTimer() override;
  void ShowMessage(const std::string& text) override;

  void BuildControls();
  void Enable(std::initializer_list<TControl> controls, bool enabled);
  // Runs a command or tick; an error it raises is shown in the standard error box and the window
  // carries on in the state the command had reached.
  void Guarded(const std::function<void()>& command);
  void ReportError(const QString& text);
  template <typename F>
  void Connect(QPushButton* button, F handler);

  TDialogs& dialogs_;
  THelpForm* help_ = nullptr;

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
  std::unique_ptr<TRace> race_;
};

// The caption: the title, a run of spaces, the free-distribution notice.
extern const char* const FaceFormCaption;

}  // namespace skitterun
