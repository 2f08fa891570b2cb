#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace skitterun {

namespace {

std::optional<QString> Run(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> TQtDialogs::OpenMazeFile(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Load Maze..."));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Skitterun Maze file (*.MAZ)"),
                         QStringLiteral("Text file (*.txt)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("MAZ"));
  return Run(dialog);
}

std::optional<QString> TQtDialogs::SaveMazeFile(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Save Maze as..."));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("Skitterun MAZE file (*.MAZ)"),
                         QStringLiteral("Text file (*.txt)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("MAZ"));
  // Replacing a file is safe (the save is atomic), so it is not asked about.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  return Run(dialog);
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace skitterun
