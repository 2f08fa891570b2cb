// The program: read the command line, bind the six brains, then the main window, then the event
// loop until the main window closes.
#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/posix.h"
#include "plugin/brain_host.h"
#include "plugin/brain_library.h"
#include "plugin/stop_signals.h"
#include "sandbox/sandbox.h"
#include "ui/command_line.h"
#include "ui/dialogs.h"
#include "ui/face_form.h"
#include "ui/pictures.h"
#include "ui/window_settings.h"

namespace {

// A message box only where someone can see and close it: never on the offscreen platform.
bool HasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt would abort without a display to connect to; the runner needs none.
bool CanOpenADisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
    return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The brains are bound before any window exists; without them there is no race to show.
int CannotStart(const char* reason, int argc, char* argv[]) {
  std::fprintf(stderr, "skitterun: %s\n", reason);
  if (HasDisplay()) {
    QApplication app(argc, argv);
    skitterun::NewMessageBox(nullptr, true, QString::fromUtf8(reason))->exec();
  }
  return EXIT_FAILURE;
}

// --help and --version: a full disk or a closed pipe is an error, not a silent success.
int Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "skitterun: cannot write to standard output: %s\n", std::strerror(errno));
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace skitterun;
  // Out of reach of other processes of the user: its standard error, where each brain's lines go
  // under its slot, and its memory.
  CloseToOtherProcesses();
  TCommandLine command;
  try {
    command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const TCommandLineError& e) {
    std::fprintf(stderr, "skitterun: %s\n%s", e.what(), CommandLineUsage().c_str());
    return 2;
  }
  if (command.help) return Print(CommandLineHelp());
  if (command.version) return Print(VersionLine());
  std::optional<std::filesystem::path> chosen;
  if (command.brains) {
    std::error_code error;
    if (!std::filesystem::is_directory(*command.brains, error)) {
      std::fprintf(stderr, "skitterun: --brains %s is not a folder\n%s", command.brains->c_str(),
                   CommandLineUsage().c_str());
      return 2;
    }
    chosen = *command.brains;
  }
  if (!CanOpenADisplay()) {
    std::fputs(
        "skitterun: cannot open a display (DISPLAY is not set); skitterun-race races without "
        "a window\n",
        stderr);
    return EXIT_FAILURE;
  }

  // First, so that a stop asked for while the brains load is heard once the window runs, and last
  // to go, after everything a brain started.
  TStopSignals stops;
  // Each brain runs in a host process of its own, so that a brain that crashes or hangs never
  // takes the window with it.
  TOrphanKeeper orphans;  // made before the hosts, so that it outlives them
  THostSettings hosting;
  hosting.sandbox = command.sandbox;
  if (command.sandbox) {
    if (const std::string missing = SandboxMissing(ProbeSandbox()); !missing.empty()) {
      std::fprintf(stderr, "skitterun: --sandbox cannot be had here: %s\n", missing.c_str());
      return 2;
    }
  }
  THostedLineup lineup;
  try {
    lineup = StartBrainHosts(BrainFolders(chosen), hosting);
  } catch (const TBrainBindError& e) {
    return CannotStart(e.what(), argc, argv);
  }
  TBrains brains{};
  for (std::size_t i = 0; i < brains.size(); ++i) brains[i] = lineup[i].get();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("skitterun"));
  // The desktop entry's name, so that a Wayland desktop matches the window to its entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.skitterun.BrainLaboratory"));
  QApplication::setWindowIcon(WindowIcon());

  TQtDialogs dialogs;
  TFaceForm face(brains, dialogs);
  face.SetBrainHosts(&lineup);
  face.ListenForStopSignals(stops);
  hosting.watcher = &face.BrainWatcher();
  hosting.patience = ThinkingDelay;
  hosting.turn = [&face] { return face.Race().CallCount(); };
  face.show();
  // A record that cannot be read gets the error box, and the window is there for a race of its own.
  if (command.replay) face.OpenRaceRecord(*command.replay);
  if (command.maze) face.LoadMazeFile(*command.maze);
  if (command.run) {
    if (!command.maze) face.GenerateButtonClick();
    face.RunWhenPlaced();
  }
  const int status = QApplication::exec();
  face.SetBrainHosts(nullptr);
  hosting.watcher = nullptr;
  hosting.turn = nullptr;
  return status;
}
