#pragma once

#include <poll.h>

#include <QString>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace skitterun::test {

// Answers the window's dialogs from a script and keeps what they were asked to show.
class TScriptedDialogs final : public TDialogs {
 public:
  std::optional<QString> openAnswer;
  std::optional<QString> saveAnswer;
  std::optional<QString> recordAnswer;
  std::optional<QString> pictureAnswer;
  // A slow brain: stopped at once, or waited for (as the box does) until it answers.
  bool stopBrain = false;
  std::vector<QString> messages;
  std::vector<QString> errors;
  std::vector<TSlowCall> slowCalls;

  std::optional<QString> OpenMazeFile(QWidget*) override { return openAnswer; }
  std::optional<QString> SaveMazeFile(QWidget*) override { return saveAnswer; }
  std::optional<QString> OpenRaceRecordFile(QWidget*) override { return recordAnswer; }
  std::optional<QString> SavePictureFile(QWidget*) override { return pictureAnswer; }
  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text); }
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }
  bool WaitForBrain(QWidget*, const TSlowCall& call) override {
    slowCalls.push_back(call);
    if (stopBrain) return false;
    pollfd polled{call.fd, POLLIN, 0};
    return poll(&polled, 1, 30000) == 1;
  }
};

}  // namespace skitterun::test
