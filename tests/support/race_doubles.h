#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "maze/painter.h"
#include "race/brain.h"
#include "race/race_window.h"

namespace skitterun::test {

// A brain whose answers a test scripts; it remembers the questions it was asked.
class TScriptedBrain final : public TBrain {
 public:
  std::string name = "Scripted";
  std::deque<std::uint8_t> answers;  // taken in order; when empty, `fallback`
  std::uint8_t fallback = 'L';
  std::function<void()> onCall;  // runs inside every call, e.g. to re-enter the race
  std::vector<char> asked;       // 'W' facing a wall, 'O' not, 'R' Reset

  std::string Reset() override {
    asked.push_back('R');
    if (onCall) onCall();
    return name;
  }
  std::uint8_t YouAreFacingAWall() override { return Answer('W'); }
  std::uint8_t YouAreNotFacingAWall() override { return Answer('O'); }

 private:
  std::uint8_t Answer(char question) {
    asked.push_back(question);
    if (onCall) onCall();
    if (answers.empty()) return fallback;
    const std::uint8_t a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Runs ahead until a wall, then turns right: cheap, and it keeps moving.
class TBumper final : public TBrain {
 public:
  std::string Reset() override { return "Bumper"; }
  std::uint8_t YouAreFacingAWall() override { return 'R'; }
  std::uint8_t YouAreNotFacingAWall() override { return 'A'; }
};

// Turns left whatever it is asked, and so never arrives.
class TSpinner final : public TBrain {
 public:
  std::string Reset() override { return "Spinner"; }
  std::uint8_t YouAreFacingAWall() override { return 'L'; }
  std::uint8_t YouAreNotFacingAWall() override { return 'L'; }
};

// Writes down everything the race asks of the window, in order.
class TRecordingWindow final : public TRaceWindow {
 public:
  std::vector<std::string> log;
  std::vector<std::string> messages;
  std::string callCount;
  std::string names[7];
  std::function<void()> onMessage;  // runs while the "modal box" is open

  void SetEnabled(TControl c, bool on) override {
    static const char* const Names[] = {"Generate", "Load", "Save",   "Run",
                                        "Stop",     "Step", "Restart"};
    log.push_back(std::string(on ? "+" : "-") + Names[static_cast<int>(c)]);
  }
  void SetBrainName(int slot, const std::string& name) override { names[slot] = name; }
  void SetCallCount(const std::string& text) override { callCount = text; }
  void SetPlacementTimer(bool on) override { log.push_back(on ? "+Placement" : "-Placement"); }
  void StopTurnTimer() override { log.push_back("-Turn"); }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (onMessage) onMessage();
  }
};

// Writes down ant drawing: "D x,y h" and "E x,y".
class TRecordingAntPainter final : public TAntPainter {
 public:
  std::vector<std::string> log;
  void DrawAnt(int px, int py, TColor, TDirection h) override {
    log.push_back("D " + std::to_string(px) + "," + std::to_string(py) + " " +
                  std::to_string(static_cast<int>(h)));
  }
  void EraseCell(int px, int py) override {
    log.push_back("E " + std::to_string(px) + "," + std::to_string(py));
  }
};

}  // namespace skitterun::test
