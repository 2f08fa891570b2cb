#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <utility>

#include "maze/errors.h"
#include "maze/posix.h"

namespace skitterun {

namespace fs = std::filesystem;

namespace {

std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

TSaveNames::TSaveNames(const std::vector<TMazeSource>& loaded) {
  for (const TMazeSource& maze : loaded) {
    loaded_.push_back(Distinct(maze.SavedName()));
    taken_.insert(Folded(loaded_.back()));
  }
}

std::string TSaveNames::Generated(std::uint64_t seed) const {
  // No two generated mazes share a seed, so only the loaded names can be in the way.
  return Distinct(TMazeSource::Generated(seed, 0).SavedName());
}

std::string TSaveNames::Distinct(const std::string& name) const {
  if (!taken_.contains(Folded(name))) return name;
  const fs::path path(name);
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  for (std::uint64_t n = 2;; ++n) {
    std::string numbered = stem + "-" + std::to_string(n) + extension;
    if (!taken_.contains(Folded(numbered))) return numbered;
  }
}

std::optional<std::uint64_t> GeneratedSeed(std::string_view fileName) {
  const std::string name = Folded(std::string(fileName));
  constexpr std::string_view Head = "seed-";
  constexpr std::string_view Tail = ".maz";
  if (name.size() <= Head.size() + Tail.size() || !name.starts_with(Head) || !name.ends_with(Tail))
    return std::nullopt;
  const char* first = name.data() + Head.size();
  const char* last = name.data() + name.size() - Tail.size();
  std::uint64_t seed = 0;
  const auto [stop, error] = std::from_chars(first, last, seed);
  if (error != std::errc() || stop != last) return std::nullopt;
  return seed;
}

std::optional<std::string> OverwrittenInput(const std::vector<TPlannedOutput>& outputs,
                                            const std::vector<std::string>& inputs) {
  std::map<std::pair<dev_t, ino_t>, const std::string*> read;
  for (const std::string& input : inputs) {
    struct stat file {};
    if (::stat(input.c_str(), &file) == 0) read.try_emplace({file.st_dev, file.st_ino}, &input);
  }
  for (const TPlannedOutput& output : outputs) {
    struct stat file {};
    if (::stat(output.path.c_str(), &file) != 0) continue;
    const auto hit = read.find({file.st_dev, file.st_ino});
    if (hit != read.end()) {
      return output.option + " would write \"" + output.path + "\" over \"" + *hit->second +
             "\", a maze file this run reads";
    }
  }
  return std::nullopt;
}

}  // namespace skitterun
