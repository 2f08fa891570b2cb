#pragma once

// Where a run's files go, and what they may not write over.

#include <cstdint>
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

 private:
  std::string Distinct(const std::string& name) const;
  std::vector<std::string> loaded_;
  std::set<std::string> taken_;  // folded to lower case
};

// The seed of a file named as a generated maze is saved ("seed-17.MAZ"), case aside.
std::optional<std::uint64_t> GeneratedSeed(std::string_view fileName);

// A file an option would write.
struct TPlannedOutput {
  std::string option;  // "--save-mazes"
  std::string path;
};

// Why one of `outputs` would write over one of `inputs`, the same file by device and inode however
// either is named (a file not there yet is none of the inputs); none when they are all apart.
std::optional<std::string> OverwrittenInput(const std::vector<TPlannedOutput>& outputs,
                                            const std::vector<std::string>& inputs);

}  // namespace skitterun
