#include "brain_folders.h"

#include <cstdlib>
#include <system_error>

namespace skitterun {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::filesystem::path UserBrainFolder(const TBrainPlaces& places) {
  // A relative data home is to be ignored: it would name a folder under the working directory.
  const std::filesystem::path dataHome = places.dataHome;
  if (dataHome.is_absolute()) return (dataHome / "skitterun" / "brains").lexically_normal();
  const std::filesystem::path home = places.home;
  if (home.is_absolute())
    return (home / ".local" / "share" / "skitterun" / "brains").lexically_normal();
  return {};
}

std::vector<std::filesystem::path> BrainFolders(const TBrainPlaces& places) {
  std::vector<std::filesystem::path> folders;
  if (places.chosen) folders.push_back(*places.chosen);
  if (std::filesystem::path user = UserBrainFolder(places); !user.empty()) folders.push_back(user);
  if (places.program.empty()) {
    folders.push_back(SKITTERUN_INSTALL_PREFIX "/" SKITTERUN_BRAIN_DIR);
    return folders;
  }
  // Found from the program rather than from the configured prefix, so a copy installed under any
  // prefix (<prefix>/bin/skitterun) finds its own brains.
  const std::filesystem::path beside = places.program.parent_path();
  const std::filesystem::path installed = (beside / ".." / SKITTERUN_BRAIN_DIR).lexically_normal();
  std::error_code error;
  const bool isInstalledBin =
      beside.filename() == "bin" && std::filesystem::is_directory(installed, error);
  if (!isInstalledBin) folders.push_back(beside);
  folders.push_back(installed);
  return folders;
}

TBrainPlaces ThisProgramsPlaces(const std::optional<std::filesystem::path>& chosen) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) program.clear();
  return {.chosen = chosen,
          .program = program,
          .dataHome = Variable("XDG_DATA_HOME"),
          .home = Variable("HOME")};
}

std::vector<std::filesystem::path> BrainFolders(
    const std::optional<std::filesystem::path>& chosen) {
  return BrainFolders(ThisProgramsPlaces(chosen));
}

}  // namespace skitterun
