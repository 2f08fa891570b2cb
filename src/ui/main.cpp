// The program: bind the six brains, then the main window and the hidden help window, then the
// event loop until the main window closes.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "race/brain_library.h"
#include "ui/dialogs.h"
#include "ui/face_form.h"
#include "ui/help_form.h"
#include "ui/pictures.h"

namespace {

// A message box only where someone can see and close it: never on the offscreen platform.
bool HasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The brains are bound before any window exists; without them there is no race to show.
int CannotStart(const char* reason, int argc, char* argv[]) {
  std::fprintf(stderr, "skitterun: %s\n", reason);
  if (HasDisplay()) {
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(skitterun::ApplicationTitle),
                    QString::fromUtf8(reason), QMessageBox::Ok);
    box.exec();
  }
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace skitterun;
  TBrainLineup lineup;
  try {
    lineup = BindBrains();
  } catch (const TBrainBindError& e) {
    return CannotStart(e.what(), argc, argv);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("skitterun"));
  QApplication::setWindowIcon(WindowIcon());

  TQtDialogs dialogs;
  TFaceForm face(BrainPointers(lineup), dialogs);
  THelpForm help;  // created after the main window, hidden until "Help"
  face.SetHelpForm(&help);
  face.show();
  return QApplication::exec();
}
