#pragma once

// Where a run's files go, and what they may not write over.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "race_outcome.h"

namespace skitterun {

// The names a run saves its mazes under. The loaded files keep their own names, in input order, but
// a name taken already (by letters alone, case aside, for case-blind file systems) gets "-2", "-3"
// ... before its extension; a generated maze is "seed-S.MAZ" unless a loaded file took that name.
class TSaveNames {
 public:
  explicit TSaveNames(const std::vector<TMazeSource>& loaded);
  const std::string& Loaded(std::size_t index) const { return loaded_[index]; }
  std::string Generated(std::uint64_t seed) const;
  // `fileName` is, case aside, the name of a generated maze of seed `first` to `first + count - 1`.
  bool IsGenerated(std::string_view fileName, std::uint64_t first, std::uint64_t count) const;

 private:
  std::string Distinct(const std::string& name) const;
  std::vector<std::string> loaded_;
  std::set<std::string> taken_;  // folded to lower case
};

// The seed of a file named as a generated maze is saved ("seed-17.MAZ"), case aside.
std::optional<std::uint64_t> GeneratedSeed(std::string_view fileName);
// The race of a file named as a race is recorded ("race-3.skrace"), case aside.
std::optional<std::uint64_t> RecordedRace(std::string_view fileName);

// A file the run reads, and what it is to the run: "a maze file this run reads".
struct TInputFile {
  std::string path;
  std::string role;
};

// A file an option would write.
struct TPlannedOutput {
  std::string option;  // "--save-mazes"
  std::string path;
  bool throughLinks = true;  // false: a link there is replaced itself, not what it leads to
};

// A folder an option writes files into, those whose names `writes` takes.
struct TPlannedFolder {
  std::string option;  // "--record"
  std::string path;
  std::function<bool(std::string_view name)> writes;
  bool throughLinks = true;
};

// Why an output would write over one of `inputs` (the same file by device and inode however
// either is named), or over another output (the same file, or the same place in the same folder
// for a file not there yet); none when they are all apart.
std::optional<std::string> OutputClash(const std::vector<TPlannedOutput>& outputs,
                                       const std::vector<TPlannedFolder>& folders,
                                       const std::vector<TInputFile>& inputs);

}  // namespace skitterun
