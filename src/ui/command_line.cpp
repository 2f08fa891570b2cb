#include "command_line.h"

#include <string_view>

#include "base/version.h"

namespace skitterun {

namespace {

constexpr std::string_view Synopsis =
    "usage: skitterun [--replay FILE]\n"
    "       skitterun --help | --version\n";

constexpr std::string_view OptionLines =
    "Races six plug-in ant brains through a 40 x 40 maze in a window.\n"
    "\n"
    "  --replay FILE  show the race recorded in FILE (from skitterun-race --record)\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The brains are the slot files Black.so ... Fuchsia.so beside the program or in\n"
    "<prefix>/lib/skitterun/brains; the race runner is skitterun-race.\n"
    "\n"
    "Exit status: 0 the window was closed, 1 the brains could not be bound, 2 bad usage. A race\n"
    "record that cannot be read gets an error box, and the window is there all the same.\n";

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine command;
  std::vector<std::string> given;
  const auto once = [&](const std::string& option) {
    for (const std::string& seen : given) {
      if (seen == option) throw TCommandLineError(option + " is given twice");
    }
    given.push_back(option);
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != option.npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    if (option == "--help" || option == "-h" || option == "--version") {
      if (inlineValue) throw TCommandLineError(option + " takes no value");
      once(option == "-h" ? "--help" : option);
      (option == "--version" ? command.version : command.help) = true;
    } else if (option == "--replay") {
      once(option);
      if (!inlineValue && i + 1 >= arguments.size())
        throw TCommandLineError("--replay needs a file name");
      std::string file = inlineValue ? *inlineValue : arguments[++i];
      if (file.empty()) throw TCommandLineError("--replay needs a file name");
      command.replay = std::move(file);
    } else if (option.starts_with("-")) {
      throw TCommandLineError("unknown option " + option);
    } else {
      throw TCommandLineError("unexpected argument \"" + option +
                              "\" (a race record goes after --replay)");
    }
  }
  return command;
}

std::string CommandLineUsage() {
  return std::string(Synopsis);
}

std::string CommandLineHelp() {
  return std::string(Synopsis) + "\n" + std::string(OptionLines);
}

std::string VersionLine() {
  return std::string("skitterun ") + ProgramVersion + "\n";
}

}  // namespace skitterun
