#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace skitterun {

namespace {

// The maze file dialogs differ in title, mode and the first filter's wording only.
std::optional<QString> AskForMazeFile(QWidget* parent, const char* title, bool save,
                                      const char* mazeFilter) {
  QFileDialog dialog(parent, QString::fromLatin1(title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters({QString::fromLatin1(mazeFilter), QStringLiteral("Text file (*.txt)"),
                         QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("MAZ"));
  // Replacing a file is safe (the save is atomic), so it is not asked about.
  if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> TQtDialogs::OpenMazeFile(QWidget* parent) {
  return AskForMazeFile(parent, "Load Maze...", false, "Skitterun Maze file (*.MAZ)");
}

std::optional<QString> TQtDialogs::SaveMazeFile(QWidget* parent) {
  return AskForMazeFile(parent, "Save Maze as...", true, "Skitterun MAZE file (*.MAZ)");
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace skitterun
