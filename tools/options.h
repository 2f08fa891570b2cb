#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace skitterun {

enum class TOutputFormat { Text, Csv, Json };

// The command line of skitterun-race, checked: every combination that parses can run.
struct TRunOptions {
  std::optional<std::filesystem::path> brains;  // none: the window's lookup
  std::vector<std::string> mazes;
  std::uint64_t generate = 0;
  std::int8_t density = 0;
  std::optional<std::uint64_t> seed;  // none: from the clock
  std::int32_t maxTurns = 100000;
  int jobs = 0;  // 0: one per core
  TOutputFormat format = TOutputFormat::Text;
  std::string trace;
  std::string saveMazes;
  std::string snapshot;
  bool check = false;
  bool quiet = false;
  bool help = false;

  std::uint64_t RaceCount() const { return mazes.size() + generate; }
};

// The command line cannot be run; the text is the one-line reason.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `arguments` without the program name. Raises TUsageError.
TRunOptions ParseRunOptions(const std::vector<std::string>& arguments);

// The synopsis, for a usage error.
std::string UsageText();
// The synopsis and a line per option, for --help.
std::string HelpText();

inline constexpr int MaxJobs = 256;

}  // namespace skitterun
