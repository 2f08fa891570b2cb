/*
 * Turns the command line of a race run into a checked TRunOptions, or raises TUsageError with the
 * reason. ParseRunOptions walks the arguments once, cuts --name=value apart and hands values to
 * small parsers that enforce a range or a list of words. On the way it collects the names of
 * options that may appear once. After the walk that list tells which options were really given,
 * which TRunOptions cannot: a default and the same value typed by the user look alike there.
 */
#include "options.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "maze/maze_generator.h"

namespace skitterun {

namespace {

// Ends in a line break; HelpText adds one more to get an empty line before the option list.
constexpr std::string_view Synopsis =
    "usage: skitterun-race [--brains DIR] [--maze FILE]... [--generate N] [--density D] [--seed "
    "S]\n"
    "                      [--max-turns T] [--jobs J] [--format text|csv|json] [--trace FILE]\n"
    "                      [--save-mazes DIR] [--snapshot FILE.png] [--check] [--quiet]\n";

constexpr std::string_view OptionLines =
    "Races the six brains Black.so ... Fuchsia.so on many mazes without a window.\n"
    "\n"
    "  --brains DIR         take the slot files from DIR (default: beside the program, then the\n"
    "                       installed brains folder, as the window does)\n"
    "  --maze FILE          race on a maze file, repaired as the window loads it (repeatable)\n"
    "  --generate N         race on N generated mazes, maze i (from 0) with seed S + i\n"
    "  --density D          density of generated mazes: -3..2 or the label, \"Optimal Density\"\n"
    "                       (default 0)\n"
    "  --seed S             first seed of generated mazes (default: from the clock, and printed)\n"
    "  --max-turns T        end a race after T turns; ants not home count as not arrived\n"
    "                       (default 100000)\n"
    "  --jobs J             race in J worker processes (default: one per core)\n"
    "  --format F           text: a summary per slot (default); csv: a row per race and slot;\n"
    "                       json: an object per race and line\n"
    "  --trace FILE         write every decision to FILE as CSV\n"
    "  --save-mazes DIR     write every raced maze to DIR: seed-S.MAZ or the file's own name\n"
    "  --snapshot FILE.png  write the board after the last race as the window shows it\n"
    "  --check              bind the six brains, reset each once, show what was found, and exit\n"
    "  --quiet              no progress bar and no notes on standard error\n"
    "  --help               show this help\n"
    "\n"
    "Exit status: 0 done (crashed races are results), 1 a file or a brain could not be used,\n"
    "2 bad usage.\n";

// The whole text must be one number from low to high, both included. std::from_chars skips no
// blanks and takes no plus sign, so " 5" and "+5" are refused, and "12x" is refused because
// parsing stops before the end. Digits too large for T set error instead of wrapping.
template <typename T>
T ParseNumber(const std::string& option, const std::string& text, T low, T high) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    throw TUsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

// Folds ASCII letters only ('A' is 65, plus 32 gives 'a'), whatever the locale; other bytes must
// match exactly.
bool SameLabel(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::int8_t ParseDensity(const std::string& text) {
  for (const TDensityLevel& level : DensityTable) {
    if (SameLabel(text, level.label)) return level.index;
  }
  try {
    return ParseNumber<std::int8_t>("--density", text, MinDensityIndex, MaxDensityIndex);
  } catch (const TUsageError&) {
    // ParseNumber's message knows only the numbers, so it gives way to one that also lists the
    // labels, read from the same table the loop above searched.
    std::string labels;
    for (const TDensityLevel& level : DensityTable) {
      labels += (labels.empty() ? "\"" : ", \"") + std::string(level.label) + "\"";
    }
    throw TUsageError("--density takes -3..2 or one of " + labels + ", not \"" + text + "\"");
  }
}

TOutputFormat ParseFormat(const std::string& text) {
  if (text == "text") return TOutputFormat::Text;
  if (text == "csv") return TOutputFormat::Csv;
  if (text == "json") return TOutputFormat::Json;
  throw TUsageError("--format takes text, csv or json, not \"" + text + "\"");
}

}  // namespace

TRunOptions ParseRunOptions(const std::vector<std::string>& arguments) {
  TRunOptions options;
  std::vector<std::string> given;  // options that may appear once
  // Refuses a repeat and records the name for the checks after the loop. Any =value is cut off by
  // then, so --seed=1 and --seed 2 count as the same option.
  const auto once = [&](const std::string& option) {
    for (const std::string& seen : given) {
      if (seen == option) throw TUsageError(option + " is given twice");
    }
    given.push_back(option);
  };
  bool generateGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    std::optional<std::string> inlineValue;
    // Splits at the first equals sign: --trace=a=b gives --trace and a=b. The value must be copied
    // out before resize drops it. --quiet= has an empty inline value, which flag still refuses.
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != option.npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    // Takes the next argument whatever it looks like, so --density -1 works, and moves i past it
    // so that the loop does not read it as an option. A second call for the same option would use
    // up another argument.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= arguments.size()) throw TUsageError(option + " needs a value");
      return arguments[++i];
    };
    const auto flag = [&] {
      if (inlineValue) throw TUsageError(option + " takes no value");
      once(option);
    };
    if (option == "--help" || option == "-h") {
      flag();
      options.help = true;
    } else if (option == "--check") {
      flag();
      options.check = true;
    } else if (option == "--quiet") {
      flag();
      options.quiet = true;
    } else if (option == "--maze") {
      // Skips once because it may repeat, so given never holds --maze and the --check branch has
      // to look at options.mazes instead.
      const std::string file = value();
      if (file.empty()) throw TUsageError("--maze needs a file name");
      options.mazes.push_back(file);
    } else if (option == "--brains") {
      once(option);
      const std::string dir = value();
      if (dir.empty()) throw TUsageError("--brains needs a folder");
      options.brains = dir;
    } else if (option == "--generate") {
      once(option);
      generateGiven = true;
      // The limit of 2^63 - 1 leaves RaceCount room to add the loaded mazes without wrapping.
      options.generate =
          ParseNumber<std::uint64_t>(option, value(), 1, std::numeric_limits<std::int64_t>::max());
    } else if (option == "--density") {
      once(option);
      options.density = ParseDensity(value());
    } else if (option == "--seed") {
      once(option);
      options.seed =
          ParseNumber<std::uint64_t>(option, value(), 0, std::numeric_limits<std::uint64_t>::max());
    } else if (option == "--max-turns") {
      once(option);
      options.maxTurns =
          ParseNumber<std::int32_t>(option, value(), 1, std::numeric_limits<std::int32_t>::max());
    } else if (option == "--jobs") {
      once(option);
      options.jobs = ParseNumber<int>(option, value(), 1, MaxJobs);
    } else if (option == "--format") {
      once(option);
      options.format = ParseFormat(value());
    } else if (option == "--trace" || option == "--save-mazes" || option == "--snapshot") {
      once(option);
      std::string& target = option == "--trace"        ? options.trace
                            : option == "--save-mazes" ? options.saveMazes
                                                       : options.snapshot;
      target = value();
      if (target.empty()) throw TUsageError(option + " needs a file name");
    } else if (option.starts_with("-")) {
      throw TUsageError("unknown option " + option);
    } else {
      throw TUsageError("unexpected argument \"" + option + "\" (a maze file goes after --maze)");
    }
  }
  // Help wins over the combination checks below, but the loop has already run: --help --seed x is
  // still an error.
  if (options.help) return options;

  const auto named = [&](const char* option) {
    for (const std::string& seen : given) {
      if (seen == option) return true;
    }
    return false;
  };
  if (options.check) {
    for (const char* raceOption : {"--generate", "--density", "--seed", "--max-turns", "--jobs",
                                   "--format", "--trace", "--save-mazes", "--snapshot"}) {
      if (named(raceOption))
        throw TUsageError(std::string("--check runs no race: drop ") + raceOption);
    }
    if (!options.mazes.empty()) throw TUsageError("--check runs no race: drop --maze");
    return options;
  }
  // Comes before the count check, so that a lone --seed gets this message. It also ensures that a
  // seed comes with a generate of at least 1, without which generate - 1 below would wrap.
  if (!generateGiven) {
    for (const char* option : {"--density", "--seed"}) {
      if (named(option)) throw TUsageError(std::string(option) + " applies to --generate only");
    }
  }
  if (options.RaceCount() == 0)
    throw TUsageError("nothing to race: give --maze FILE or --generate N");
  // Compared by subtraction because S + N - 1 itself could wrap. With S = 2^64 - 1, N = 1 passes
  // (0 > 0 is false) and N = 2 is refused (1 > 0).
  if (options.seed &&
      options.generate - 1 > std::numeric_limits<std::uint64_t>::max() - *options.seed) {
    throw TUsageError("--seed S with --generate N needs S + N - 1 to stay below 2^64");
  }
  return options;
}

std::string UsageText() {
  return std::string(Synopsis);
}

std::string HelpText() {
  return std::string(Synopsis) + "\n" + std::string(OptionLines);
}

}  // namespace skitterun
