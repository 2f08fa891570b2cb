#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace skitterun {

// Every modal dialog of the main window goes through here, so tests answer them instead of a user.
class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // OpenDialog1 ("Load Maze..."): the chosen existing file, or nothing when cancelled.
  virtual std::optional<QString> OpenMazeFile(QWidget* parent) = 0;
  // SaveDialog1 ("Save Maze as..."): the chosen file name, or nothing when cancelled.
  virtual std::optional<QString> SaveMazeFile(QWidget* parent) = 0;
  // A brain's invalid answer: a modal message box.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // The standard error box: application title, the error's text, OK, stop icon.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

// The platform's file dialogs and message boxes.
class TQtDialogs final : public TDialogs {
 public:
  std::optional<QString> OpenMazeFile(QWidget* parent) override;
  std::optional<QString> SaveMazeFile(QWidget* parent) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  void ShowError(QWidget* parent, const QString& text) override;
};

}  // namespace skitterun
