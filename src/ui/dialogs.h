#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "plugin/brain_host.h"

class QMessageBox;
class QWidget;

namespace skitterun {

// The title of the program, of its error boxes and message boxes.
inline constexpr const char* ApplicationTitle = "Skitterun Brain Laboratory";

// Every modal dialog of the main window goes through here, so tests answer them instead of a user.
class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // OpenDialog1 ("Load Maze..."): the chosen existing file, or nothing when cancelled.
  virtual std::optional<QString> OpenMazeFile(QWidget* parent) = 0;
  // SaveDialog1 ("Save Maze as..."): the chosen file name, or nothing when cancelled.
  virtual std::optional<QString> SaveMazeFile(QWidget* parent) = 0;
  // "Open Race Record...": an existing record file, or nothing when cancelled (as doubles that
  // never open one answer).
  virtual std::optional<QString> OpenRaceRecordFile(QWidget*) { return std::nullopt; }
  // The inspector's "Save Picture…": a PNG file name, or nothing when cancelled.
  virtual std::optional<QString> SavePictureFile(QWidget*) { return std::nullopt; }
  // A brain's invalid answer: a modal message box.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // The standard error box: application title, the error's text, OK, stop icon.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // A brain has been thinking for a while: a modal box that counts the time and closes by itself
  // when the answer arrives (true), or its "Stop Brain" button was pressed (false).
  virtual bool WaitForBrain(QWidget* parent, const TSlowCall& call) = 0;
};

// "Ant #3 (Red.so) has been thinking for 3 s in YouAreFacingAWall (turn 412)…"
QString ThinkingText(const TSlowCall& call, std::chrono::steady_clock::time_point now);

// The program's message box, not yet shown: application title, OK, a stop icon for an error. Its
// text is shown as it is, never as markup: it comes from brains, exceptions and file names.
std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, bool error, const QString& text);

// The platform's file dialogs and message boxes.
class TQtDialogs final : public TDialogs {
 public:
  std::optional<QString> OpenMazeFile(QWidget* parent) override;
  std::optional<QString> SaveMazeFile(QWidget* parent) override;
  std::optional<QString> OpenRaceRecordFile(QWidget* parent) override;
  std::optional<QString> SavePictureFile(QWidget* parent) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  void ShowError(QWidget* parent, const QString& text) override;
  bool WaitForBrain(QWidget* parent, const TSlowCall& call) override;
};

}  // namespace skitterun
