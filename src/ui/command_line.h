#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace skitterun {

// The window program's command line. It is read before anything else, so --help and --version
// work without a display or brains.
struct TCommandLine {
  bool help = false;
  bool version = false;
  std::optional<std::string> replay;  // a race record to show instead of a new race
  bool sandbox = false;               // each brain host sandboxed
  std::optional<std::string> maze;    // a maze file to load at once
  bool run = false;                   // race at once, on that maze or a generated one
  std::optional<std::string> brains;  // a folder looked in first for the slot files
};

// The command line cannot be run; the text is the one-line reason.
class TCommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `arguments` without the program name. Raises TCommandLineError.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The synopsis, for a usage error.
std::string CommandLineUsage();
// The synopsis and a line per option, for --help.
std::string CommandLineHelp();
// One line: the program's name and version.
std::string VersionLine();

}  // namespace skitterun
