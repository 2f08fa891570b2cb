/*
 * Turns the window program's arguments into a TCommandLine and builds the texts for usage, help
 * and version. ParseCommandLine walks the arguments once through a TCommandLineScanner, fills the
 * matching field for an option it knows and throws TCommandLineError for one it cannot accept.
 * Options that exclude one another are compared after the walk, when the fields are filled.
 * Nothing is printed here: the text functions return strings for the caller to write.
 */
#include "command_line.h"

#include <string_view>

#include "base/command_line_scanner.h"
#include "base/version.h"

namespace skitterun {

namespace {

constexpr std::string_view Synopsis =
    "usage: skitterun [--brains DIR] [--replay FILE] [--maze FILE] [--run]\n"
    "                 [--sandbox]\n"
    "       skitterun --help | --version\n";

// An option added to ParseCommandLine has to be added here and to Synopsis by hand, as nothing
// ties the texts to the parser.
constexpr std::string_view OptionLines =
    "Races six plug-in ant brains through a 40 x 40 maze in a window.\n"
    "\n"
    "  --brains DIR   look for the slot files in DIR first\n"
    "  --replay FILE  show the race recorded in FILE (from skitterun-race --record)\n"
    "  --sandbox      run each brain restricted as skitterun-race --sandbox runs it\n"
    "  --maze FILE    load the maze in FILE, as Load Maze does\n"
    "  --run          race at once, on that maze or a generated one (for a debugger)\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The brains are the slot files Black.so ... Fuchsia.so, each from the first of:\n"
    "--brains DIR, your own ~/.local/share/skitterun/brains, beside the program,\n"
    "<prefix>/lib/skitterun/brains. The race runner is skitterun-race.\n"
    "\n"
    "Exit status: 0 the window was closed, 1 no display or the brains could not be\n"
    "bound, 2 bad usage. A race record that cannot be read gets an error box, and\n"
    "the window is there all the same.\n";

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine command;
  TCommandLineScanner<TCommandLineError> scan(arguments);
  while (scan.Next()) {
    const std::string& option = scan.Option();
    if (option == "--help" || option == "-h" || option == "--version") {
      scan.Flag();
      // -h is counted under its long name, so -h and --help are one option to Once.
      scan.Once(option == "-h" ? "--help" : option);
      (option == "--version" ? command.version : command.help) = true;
    } else if (option == "--sandbox") {
      scan.Flag();
      scan.Once();
      command.sandbox = true;
    } else if (option == "--brains") {
      scan.Once();
      std::string folder = scan.Value("--brains needs a folder");
      // An empty argument gets the same words as a missing one, so a brains field that is set
      // holds a non-empty path. --replay and --maze follow the same rule.
      if (folder.empty()) throw TCommandLineError("--brains needs a folder");
      command.brains = std::move(folder);
    } else if (option == "--replay") {
      scan.Once();
      std::string file = scan.Value("--replay needs a file name");
      if (file.empty()) throw TCommandLineError("--replay needs a file name");
      command.replay = std::move(file);
    } else if (option == "--maze") {
      scan.Once();
      std::string file = scan.Value("--maze needs a file name");
      if (file.empty()) throw TCommandLineError("--maze needs a file name");
      command.maze = std::move(file);
    } else if (option == "--run") {
      scan.Flag();
      scan.Once();
      command.run = true;
    } else if (option.starts_with("-")) {
      // This branch must stay below the known options, which start with a dash too.
      scan.Unknown();
    } else {
      throw TCommandLineError("unexpected argument \"" + option +
                              "\" (a race record goes after --replay)");
    }
  }
  // After the loop the order of the arguments no longer matters: --run --replay F fails as
  // --replay F --run does. With both --maze and --run present the message names --maze.
  if (command.replay && (command.maze || command.run))
    throw TCommandLineError(std::string("--replay shows a recorded race: drop ") +
                            (command.maze ? "--maze" : "--run"));
  return command;
}

std::string CommandLineUsage() {
  return std::string(Synopsis);
}

std::string CommandLineHelp() {
  // The synopsis ends its own last line, so the added newline makes a blank line before the
  // options.
  return std::string(Synopsis) + "\n" + std::string(OptionLines);
}

std::string VersionLine() {
  return std::string("skitterun ") + ProgramVersion + "\n";
}

}  // namespace skitterun
