/*
 * Shows the modal dialogs behind TDialogs with Qt's widgets. The file dialogs hand back a chosen
 * path, or nothing on cancel, and leave reading and writing to the caller. WaitForBrain runs an
 * event loop of its own that ends when the brain's descriptor becomes readable or the stop button
 * is pressed. Message and error boxes both come from NewMessageBox, so its plain-text rule holds
 * for both.
 */
#include "dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "replay/race_record.h"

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
  // When saving, a name typed without a suffix gets this one: spiral comes back as spiral.MAZ.
  dialog.setDefaultSuffix(QStringLiteral("MAZ"));
  // Replacing a file is safe (the save is atomic), so it is not asked about.
  if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // An accepted dialog with no file selected counts as cancelled, so constFirst() below has an
  // element to return.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

// Closes only by the answer or by "Stop Brain": Escape and the close button would leave it unclear
// whether the brain was to be stopped.
class TThinkingBox final : public QDialog {
 public:
  using QDialog::QDialog;
  // Qt sends both Escape and the close button through reject(), so an empty body keeps the box
  // open. done() does not pass through here, which is why WaitForBrain ends the box with it.
  void reject() override {}
};

}  // namespace

QString ThinkingText(const TSlowCall& call, std::chrono::steady_clock::time_point now) {
  // The cast cuts the fraction off: after 3.9 seconds the text still says 3 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - call.started).count();
  return QStringLiteral("Ant #%1 (%2) has been thinking for %3 s in %4 (turn %5)\u2026")
      .arg(call.slot)
      .arg(QString::fromStdString(call.file))
      .arg(seconds)
      .arg(QString::fromLatin1(call.entry.data(), static_cast<qsizetype>(call.entry.size())))
      .arg(QString::fromStdString(call.turn));
}

bool TQtDialogs::WaitForBrain(QWidget* parent, const TSlowCall& call) {
  TThinkingBox box(parent);
  box.setWindowTitle(QString::fromLatin1(ApplicationTitle));
  auto* icon = new QLabel(&box);
  icon->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  auto* text = new QLabel(&box);
  // The text includes the slot file's name, which must not be read as markup.
  text->setTextFormat(Qt::PlainText);
  auto* stop = new QPushButton(QStringLiteral("Stop Brain"), &box);
  stop->setDefault(true);
  stop->setAutoDefault(true);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(&box);
  layout->addLayout(row);
  layout->addWidget(stop, 0, Qt::AlignHCenter);

  // Called once before the box opens, so that it does not start out empty, and then by the clock.
  // Looking four times a second keeps the whole seconds from changing noticeably late.
  const auto show = [&] { text->setText(ThinkingText(call, std::chrono::steady_clock::now())); };
  show();
  // The timer and the notifier below are on the stack yet have the box as parent. They must be
  // declared after it: they are then destroyed first and leave its list of children, so the box
  // does not delete them as well.
  QTimer clock(&box);
  clock.setInterval(250);
  QObject::connect(&clock, &QTimer::timeout, &box, show);
  clock.start();
  // Readable data is taken as the answer. It is not read here, so it still waits on the descriptor
  // for the caller.
  QSocketNotifier answered(static_cast<qintptr>(call.fd), QSocketNotifier::Read, &box);
  QObject::connect(&answered, &QSocketNotifier::activated, &box,
                   [&box] { box.done(QDialog::Accepted); });
  // done() and not reject(), which this box ignores. Rejected becomes the false that means the
  // brain is to be stopped.
  QObject::connect(stop, &QPushButton::clicked, &box, [&box] { box.done(QDialog::Rejected); });
  stop->setFocus();
  return box.exec() == QDialog::Accepted;
}

std::optional<QString> TQtDialogs::OpenMazeFile(QWidget* parent) {
  return AskForMazeFile(parent, "Load Maze...", false, "Skitterun Maze file (*.MAZ)");
}

std::optional<QString> TQtDialogs::SaveMazeFile(QWidget* parent) {
  return AskForMazeFile(parent, "Save Maze as...", true, "Skitterun MAZE file (*.MAZ)");
}

std::optional<QString> TQtDialogs::SavePictureFile(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Save Picture\u2026"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("PNG picture (*.png)"), QStringLiteral("All files (*)")});
  dialog.setDefaultSuffix(QStringLiteral("png"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::optional<QString> TQtDialogs::OpenRaceRecordFile(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Open Race Record..."));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The pattern is built from RaceRecordExtension, so the filter follows that constant if it
  // changes.
  dialog.setNameFilters(
      {QStringLiteral("Skitterun race record (*%1)")
           .arg(QString::fromLatin1(RaceRecordExtension.data(),
                                    static_cast<qsizetype>(RaceRecordExtension.size()))),
       QStringLiteral("All files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, bool error, const QString& text) {
  auto box = std::make_unique<QMessageBox>(error ? QMessageBox::Critical : QMessageBox::NoIcon,
                                           QString::fromLatin1(ApplicationTitle), QString(),
                                           QMessageBox::Ok, parent);
  // Before the text, which the box word-wraps by its format.
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
  // The temporary owner keeps the box until exec() returns and destroys it at the end of this
  // statement.
  NewMessageBox(parent, false, text)->exec();
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
  NewMessageBox(parent, true, text)->exec();
}

}  // namespace skitterun
