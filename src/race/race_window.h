#pragma once

#include <string>

namespace skitterun {

// The controls the race switches on and off, by their names in the main window.
enum class TControl {
  GenerateButton,  // "Generate Maze"
  LoadButton,      // "Load Maze"
  SaveButton,      // "Save Maze"
  RunButton,       // "Run"
  StopButton,      // "Stop"
  StepButton,      // "Single Step"
  RestartButton,   // "Start Over"
};

// What the race needs of the window. The main window implements it; headless races and tests use
// TNullRaceWindow or a recorder.
class TRaceWindow {
 public:
  virtual ~TRaceWindow() = default;

  virtual void SetEnabled(TControl control, bool enabled) = 0;
  // Name label `BrainFile<slot>`, slot 1..6.
  virtual void SetBrainName(int slot, const std::string& name) = 0;
  // The turn counter label `CallCount`.
  virtual void SetCallCount(const std::string& text) = 0;
  virtual void SetPlacementTimer(bool enabled) = 0;
  // The race is over: run speed to 0, which stops the turn timer.
  virtual void StopTurnTimer() = 0;
  // A modal message box; returns when the user has closed it.
  virtual void ShowMessage(const std::string& text) = 0;
};

class TNullRaceWindow final : public TRaceWindow {
 public:
  void SetEnabled(TControl, bool) override {}
  void SetBrainName(int, const std::string&) override {}
  void SetCallCount(const std::string&) override {}
  void SetPlacementTimer(bool) override {}
  void StopTurnTimer() override {}
  void ShowMessage(const std::string&) override {}
};

}  // namespace skitterun
