/*
 * Chooses the file names a run's mazes are saved under, recognizes names the run itself would
 * produce, and tells whether a planned output would land on an input or on another output. Names
 * are compared folded to lower case, while files are compared by device and inode where they exist
 * and by resolved location where they may not exist yet. The clash check only looks at the file
 * system, so its answer holds for the moment of the call and belongs before the first write.
 */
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

#include "base/errors.h"
#include "base/posix.h"
#include "replay/race_record.h"

namespace skitterun {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters alone, whatever the locale; other bytes, such as those of UTF-8 sequences,
// pass unchanged.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Each chosen name enters taken_ before the next is picked, so input order decides who keeps a
// name: "a.maz" then "A.MAZ" gives "a.maz" and "A-2.MAZ". loaded_ stays parallel to the input,
// which Loaded's index relies on.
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

// Reads a candidate seed out of the name, then rebuilds the name for that seed and compares. The
// rebuild is what turns down "seed-3-2.MAZ" when no loaded file holds "seed-3.MAZ".
bool TSaveNames::IsGenerated(std::string_view fileName, std::uint64_t first,
                             std::uint64_t count) const {
  std::optional<std::uint64_t> seed = GeneratedSeed(fileName);
  if (!seed) {
    // "seed-3-2.MAZ": moved aside by a loaded "seed-3.MAZ"
    const fs::path path(fileName);
    const std::string stem = path.stem().string();
    const std::size_t dash = stem.rfind('-');
    if (dash != std::string::npos)
      seed = GeneratedSeed(stem.substr(0, dash) + path.extension().string());
  }
  // The unsigned subtraction tests both ends of the range at once: with first 5 and count 3, seed
  // 7 gives 2 and passes, 8 gives 3 and fails, and 4 wraps to a huge number and fails.
  return seed && *seed - first < count && Folded(Generated(*seed)) == Folded(std::string(fileName));
}

// Returns the first free name but does not reserve it; the constructor does that. The result keeps
// its own case, as only the lookup is folded.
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

namespace {

// The number N of a name "<head>N<tail>", case aside, written as std::to_string writes it.
std::optional<std::uint64_t> NumberBetween(std::string_view fileName, std::string_view head,
                                           std::string_view tail) {
  const std::string name = Folded(std::string(fileName));
  // Demands at least one character between head and tail, which also keeps the two from
  // overlapping in a short name. Only the file name is folded, so head and tail must be given in
  // lower case.
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return std::nullopt;
  const char* first = name.data() + head.size();
  const char* last = name.data() + name.size() - tail.size();
  std::uint64_t number = 0;
  const auto [stop, error] = std::from_chars(first, last, number);
  // A number too large for 64 bits sets the error, and a stop short of the tail means something
  // other than digits, as in "seed-3x.maz".
  if (error != std::errc() || stop != last) return std::nullopt;
  return number;
}

}  // namespace

std::optional<std::uint64_t> GeneratedSeed(std::string_view fileName) {
  return NumberBetween(fileName, "seed-", ".maz");
}

std::optional<std::uint64_t> RecordedRace(std::string_view fileName) {
  const auto race = NumberBetween(fileName, "race-", ".skrace");
  // Digits padded with zeros can parse to the same number, so the name must also match the one the
  // record would be written under.
  if (!race || Folded(RaceRecordFileName(*race)) != Folded(std::string(fileName)))
    return std::nullopt;
  return race;
}

namespace {

using TIdentity = std::pair<dev_t, ino_t>;

// Any failure of the call gives none, not only a missing file; OutputClash then has the place
// alone to compare.
std::optional<TIdentity> Identity(const std::string& path, bool throughLinks) {
  struct stat file {};
  if ((throughLinks ? ::stat(path.c_str(), &file) : ::lstat(path.c_str(), &file)) != 0)
    return std::nullopt;
  return TIdentity{file.st_dev, file.st_ino};
}

// Where a file would be: its folder by its real name, and its name there.
fs::path Place(const fs::path& path, bool throughLinks) {
  const auto real = [](const fs::path& p) {
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and normalizes the rest, so a
    // file yet to be created has a place too. A bare file name has an empty parent, which stands
    // for the current folder.
    fs::path resolved = fs::weakly_canonical(p.empty() ? fs::path(".") : p, error);
    return error ? fs::absolute(p).lexically_normal() : resolved;
  };
  // When a link itself is replaced, its last name must stay unresolved, or the place would be that
  // of its target.
  return throughLinks ? real(path) : real(path.parent_path()) / path.filename();
}

// The option pointer refers into OutputClash's arguments, so these entries must not outlive that
// call.
struct TOutputAt {
  const std::string* option;
  std::string path;
  std::optional<TIdentity> identity;
  fs::path place;
};

std::string Over(const TOutputAt& output, const std::string& over, const std::string& role) {
  return *output.option + " would write \"" + output.path + "\" over \"" + over + "\", " + role;
}

}  // namespace

std::optional<std::string> OutputClash(const std::vector<TPlannedOutput>& outputs,
                                       const std::vector<TPlannedFolder>& folders,
                                       const std::vector<TInputFile>& inputs) {
  std::map<TIdentity, const TInputFile*> read;
  for (const TInputFile& input : inputs) {
    // The file read, and a link it was read through, which a file put in its place would replace.
    for (const bool throughLinks : {true, false}) {
      // The first input keeps the entry when two name the same file, so the message cites that
      // one.
      if (const auto identity = Identity(input.path, throughLinks))
        read.try_emplace(*identity, &input);
    }
  }
  std::vector<TOutputAt> written;
  for (const TPlannedOutput& output : outputs) {
    written.push_back({&output.option, output.path, Identity(output.path, output.throughLinks),
                       Place(output.path, output.throughLinks)});
  }
  // A folder's files that are there already are all the ones that can be another file.
  for (const TPlannedFolder& folder : folders) {
    // A folder that is missing or cannot be listed sets the error and adds nothing here; the
    // folder comparison further down still covers names it would write.
    std::error_code error;
    for (auto entry = fs::directory_iterator(folder.path, error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
      if (!folder.writes(entry->path().filename().string())) continue;
      const std::string path = (fs::path(folder.path) / entry->path().filename()).string();
      written.push_back({&folder.option, path, Identity(path, folder.throughLinks),
                         Place(path, folder.throughLinks)});
    }
  }
  // All outputs are held against the inputs first, so overwriting an input is reported ahead of a
  // clash between outputs. From here on written must not grow, as the maps below keep pointers to
  // its elements.
  for (const TOutputAt& output : written) {
    const auto hit = output.identity ? read.find(*output.identity) : read.end();
    if (hit != read.end()) return Over(output, hit->second->path, hit->second->role);
  }
  std::vector<fs::path> folderPlaces;
  // Resolved through links whatever the folder's own setting, which concerns the files inside it.
  for (const TPlannedFolder& folder : folders) folderPlaces.push_back(Place(folder.path, true));
  std::map<TIdentity, const TOutputAt*> byIdentity;
  std::map<fs::path, const TOutputAt*> byPlace;
  for (const TOutputAt& output : written) {
    const TOutputAt* before = nullptr;
    if (output.identity) {
      const auto [at, added] = byIdentity.try_emplace(*output.identity, &output);
      if (!added) before = at->second;
    }
    // The place is registered even when the identity has already matched, but the identity's match
    // is the one reported.
    if (const auto [at, added] = byPlace.try_emplace(output.place, &output); !added && !before)
      before = at->second;
    // A folder's own files are distinct; only another option's file can take one's place.
    if (before && *before->option != *output.option)
      return Over(output, before->path, "which " + *before->option + " writes");
    // Catches a file the folder has yet to write: with "--record out", another option's
    // "out/race-3.skrace" clashes though nothing is there.
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const TPlannedFolder& folder = folders[i];
      if (folder.option == *output.option || output.place.parent_path() != folderPlaces[i] ||
          !folder.writes(output.place.filename().string()))
        continue;
      return Over(output, (fs::path(folder.path) / output.place.filename()).string(),
                  "which " + folder.option + " writes");
    }
  }
  return std::nullopt;
}

}  // namespace skitterun
