#pragma once

// Where the program and the runner look for the six slot files.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skitterun {

// What the lookup is made from: the running program's file and the user's environment.
struct TBrainPlaces {
  std::optional<std::filesystem::path> chosen;  // --brains DIR
  std::filesystem::path program;                // the program's own file
  std::string dataHome;                         // $XDG_DATA_HOME
  std::string home;                             // $HOME
};

// The user's own brains folder, <XDG data home>/skitterun/brains (~/.local/share/skitterun/brains
// by default); empty when neither variable is an absolute path.
std::filesystem::path UserBrainFolder(const TBrainPlaces& places);

// In order: `chosen`, the user's own folder, the program's own folder, then the brains folder of
// its installed copy, <prefix>/lib/skitterun/brains beside <prefix>/bin. The program's own folder
// is left out when it is that bin/ of an installed copy, which holds programs, not brains. Never
// the working directory: a brain is code that runs, and only files the user put in those folders
// may run.
std::vector<std::filesystem::path> BrainFolders(const TBrainPlaces& places);
// The same for this process (/proc/self/exe, its environment).
std::vector<std::filesystem::path> BrainFolders(
    const std::optional<std::filesystem::path>& chosen = std::nullopt);
TBrainPlaces ThisProgramsPlaces(const std::optional<std::filesystem::path>& chosen = std::nullopt);

}  // namespace skitterun
