#include "options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "base/command_line_scanner.h"
#include "base/version.h"
#include "maze/consts.h"
#include "maze/maze_generator.h"

namespace skitterun {

namespace {

constexpr std::string_view Synopsis =
    "usage: skitterun-race [--brains DIR] [--maze FILE]... [--generate N] [--density D] [--seed "
    "S]\n"
    "                      [--max-turns T] [--decision-limit SECONDS] [--time-limit SECONDS]\n"
    "                      [--rotate] [--jobs J] [--format text|csv|json]\n"
    "                      [--trace FILE [--trace-slots LIST] [--trace-races LIST]]\n"
    "                      [--save-mazes DIR] [--record DIR]\n"
    "                      [--snapshot FILE.png [--snapshot-at RACE[:TURN]] [--trails]]\n"
    "                      [--shard K/N] [--check] [--quiet]\n"
    "       skitterun-race --merge FILE... [--format text|csv|json]\n";

constexpr std::string_view OptionLines =
    "Races the six brains Black.so ... Fuchsia.so on many mazes without a window.\n"
    "\n"
    "  --brains DIR         take the slot files from DIR (default: beside the program, then the\n"
    "                       installed brains folder, as the window does)\n"
    "  --maze FILE          race on a maze file, repaired as the window loads it (repeatable)\n"
    "  --generate N         race on N generated mazes, maze i (from 0) with seed S + i\n"
    "  --density D          density of generated mazes, by number or label (default 0):\n"
    "                       -3 \"Dark Silly\", -2 \"Dark Easy\", -1 \"A Bit Dark\",\n"
    "                       0 \"Optimal Density\", 1 \"A Bit Light\", 2 \"Light Easy\"\n"
    "  --seed S             first seed of generated mazes (default: from the clock, and printed)\n"
    "  --max-turns T        end a race after T turns; ants not home count as not arrived\n"
    "                       (default 100000)\n"
    "  --decision-limit SECONDS\n"
    "                       a brain call longer than this is a fault of its slot (default 10;\n"
    "                       fractions such as 0.5 too)\n"
    "  --time-limit SECONDS end a race after this much wall clock time, as at --max-turns\n"
    "                       (default none)\n"
    "  --rotate             race every maze six times, the brain files turned through the six\n"
    "                       slots so that each races once from each start block; the summary\n"
    "                       is then per brain\n"
    "  --jobs J             race in J worker processes (default: one per core)\n"
    "  --format F           text: a summary per slot (default); csv: a row per race and slot;\n"
    "                       json: an object per race and line\n"
    "  --trace FILE         write every decision to FILE as CSV\n"
    "  --trace-slots LIST   only the decisions of these slots, such as 1,3-4\n"
    "  --trace-races LIST   only the decisions of these races, such as 2,5-9\n"
    "  --save-mazes DIR     write every raced maze to DIR: seed-S.MAZ or the file's own name\n"
    "                       (x-2.MAZ, x-3.MAZ ... for names taken already)\n"
    "  --snapshot FILE.png  write the board after the last race as the window shows it\n"
    "  --snapshot-at RACE[:TURN]\n"
    "                       the board of that race instead, at the end of that turn (0: the\n"
    "                       ants just placed; default: the race's end)\n"
    "  --shard K/N          race only the races whose index (from 0) is K - 1 modulo N, numbered\n"
    "                       and seeded as in the whole run; merge the shards' JSON with --merge\n"
    "  --merge FILE...      read JSON results of shards or runs of one command and write the\n"
    "                       summary, CSV or JSON that one run would have written\n"
    "  --check              bind the six brains, reset each once, show what was found, and exit\n"
    "  --trails             draw each ant's path so far on the snapshot, as the window does\n"
    "  --record DIR         write each race to DIR as race-N.skrace, for skitterun --replay\n"
    "  --quiet              no progress bar and no notes on standard error\n"
    "  --version            show the version\n"
    "  --help               show this help\n"
    "\n"
    "Exit status: 0 done (faults are results), 1 a file or a brain could not be used,\n"
    "2 bad usage or an output that would write over a --maze file, 130 stopped (SIGINT or\n"
    "SIGTERM); a run stopped early still shows the summary of the races it finished.\n";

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

// Seconds as a decimal number, "10" or "0.25", to the microsecond.
std::chrono::microseconds ParseSeconds(const std::string& option, const std::string& text) {
  const auto refuse = [&]() -> std::chrono::microseconds {
    throw TUsageError(option + " takes a number of seconds from 0.001 to 1000000, such as 10 or " +
                      "0.5, not \"" + text + "\"");
  };
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == text.npos ? "" : text.substr(point + 1);
  const auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) ||
      whole.size() > 7 || fraction.size() > 6)
    return refuse();
  std::int64_t us = 0;
  for (const char c : whole) us = us * 10 + (c - '0');
  us *= 1000000;
  std::int64_t scale = 100000;
  for (const char c : fraction) {
    us += (c - '0') * scale;
    scale /= 10;
  }
  if (us < 1000 || us > std::int64_t{1000000} * 1000000) return refuse();
  return std::chrono::microseconds(us);
}

TNumberList ParseList(const std::string& option, const std::string& text, std::uint64_t low,
                      std::uint64_t high) {
  TNumberList list;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma - from);
    const std::size_t dash = item.find('-');
    const auto bound = [&](const std::string& number) {
      try {
        return ParseNumber<std::uint64_t>(option, number, low, high);
      } catch (const TUsageError&) {
        throw TUsageError(option + " takes numbers from " + std::to_string(low) + " to " +
                          std::to_string(high) + " and ranges such as 2,5-9, not \"" + text + "\"");
      }
    };
    const std::uint64_t first = bound(item.substr(0, dash));
    const std::uint64_t last = dash == item.npos ? first : bound(item.substr(dash + 1));
    if (last < first) throw TUsageError(option + " has a range that runs backwards: " + item);
    list.ranges.emplace_back(first, last);
    if (comma == text.npos) break;
    from = comma + 1;
  }
  return list;
}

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
  TCommandLineScanner<TUsageError> scan(arguments);
  bool generateGiven = false;
  std::vector<std::string> positional;
  while (scan.Next()) {
    const std::string& option = scan.Option();
    const auto value = [&] { return scan.Value(); };
    const auto flag = [&] {
      scan.Flag();
      scan.Once();
    };
    if (option == "--help" || option == "-h") {
      flag();
      options.help = true;
    } else if (option == "--version") {
      flag();
      options.version = true;
    } else if (option == "--merge") {
      flag();
      options.merging = true;
    } else if (option == "--shard") {
      scan.Once();
      const std::string shard = value();
      const std::size_t slash = shard.find('/');
      const auto refuse = [&] {
        throw TUsageError("--shard takes K/N with 1 <= K <= N, such as 3/8, not \"" + shard + "\"");
      };
      if (slash == shard.npos) refuse();
      std::uint64_t k = 0;
      std::uint64_t n = 0;
      try {
        const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        k = ParseNumber<std::uint64_t>(option, shard.substr(0, slash), 1, most);
        n = ParseNumber<std::uint64_t>(option, shard.substr(slash + 1), 1, most);
      } catch (const TUsageError&) {
        refuse();
      }
      if (k > n) refuse();
      options.shard.emplace(k, n);
    } else if (option == "--check") {
      flag();
      options.check = true;
    } else if (option == "--quiet") {
      flag();
      options.quiet = true;
    } else if (option == "--rotate") {
      flag();
      options.rotate = true;
    } else if (option == "--trails") {
      flag();
      options.trails = true;
    } else if (option == "--record") {
      scan.Once();
      options.record = value();
      if (options.record.empty()) throw TUsageError("--record needs a folder");
    } else if (option == "--maze") {
      const std::string file = value();
      if (file.empty()) throw TUsageError("--maze needs a file name");
      options.mazes.push_back(file);
    } else if (option == "--brains") {
      scan.Once();
      const std::string dir = value();
      if (dir.empty()) throw TUsageError("--brains needs a folder");
      options.brains = dir;
    } else if (option == "--generate") {
      scan.Once();
      generateGiven = true;
      options.generate =
          ParseNumber<std::uint64_t>(option, value(), 1, std::numeric_limits<std::int64_t>::max());
    } else if (option == "--density") {
      scan.Once();
      options.density = ParseDensity(value());
    } else if (option == "--seed") {
      scan.Once();
      options.seed =
          ParseNumber<std::uint64_t>(option, value(), 0, std::numeric_limits<std::uint64_t>::max());
    } else if (option == "--max-turns") {
      scan.Once();
      options.maxTurns =
          ParseNumber<std::int32_t>(option, value(), 1, std::numeric_limits<std::int32_t>::max());
    } else if (option == "--decision-limit") {
      scan.Once();
      options.decisionLimit = ParseSeconds(option, value());
    } else if (option == "--time-limit") {
      scan.Once();
      options.timeLimit = ParseSeconds(option, value());
    } else if (option == "--jobs") {
      scan.Once();
      options.jobs = ParseNumber<int>(option, value(), 1, MaxJobs);
    } else if (option == "--format") {
      scan.Once();
      options.format = ParseFormat(value());
    } else if (option == "--snapshot-at") {
      scan.Once();
      const std::string at = value();
      const std::size_t colon = at.find(':');
      options.snapshotRace = ParseNumber<std::uint64_t>(option + " RACE", at.substr(0, colon), 1,
                                                        std::numeric_limits<std::int64_t>::max());
      if (colon != at.npos) {
        options.snapshotTurn = ParseNumber<std::int32_t>(option + " TURN", at.substr(colon + 1), 0,
                                                         std::numeric_limits<std::int32_t>::max());
      }
    } else if (option == "--trace-slots") {
      scan.Once();
      options.traceSlots = 0;
      for (const auto& [first, last] : ParseList(option, value(), 1, SlotCount).ranges) {
        for (std::uint64_t slot = first; slot <= last; ++slot)
          options.traceSlots = static_cast<std::uint8_t>(options.traceSlots | 1u << (slot - 1));
      }
    } else if (option == "--trace-races") {
      scan.Once();
      options.traceRaces = ParseList(option, value(), 1, std::numeric_limits<std::int64_t>::max());
    } else if (option == "--trace" || option == "--save-mazes" || option == "--snapshot") {
      scan.Once();
      std::string& target = option == "--trace"        ? options.trace
                            : option == "--save-mazes" ? options.saveMazes
                                                       : options.snapshot;
      target = value();
      if (target.empty()) throw TUsageError(option + " needs a file name");
    } else if (option.starts_with("-") && option != "-") {
      scan.Unknown();
    } else {
      positional.push_back(scan.Argument());
    }
  }
  if (options.help || options.version) return options;

  const auto named = [&](const char* option) { return scan.Given(option); };
  if (options.merging) {
    for (const std::string& option : scan.GivenOnce()) {
      if (option != "--merge" && option != "--format" && option != "--quiet")
        throw TUsageError("--merge takes only --format and --quiet: drop " + option);
    }
    if (!options.mazes.empty())
      throw TUsageError("--merge takes only --format and --quiet: drop --maze");
    if (positional.empty()) throw TUsageError("--merge needs the JSON result files to merge");
    options.merge = positional;
    return options;
  }
  if (!positional.empty()) {
    throw TUsageError("unexpected argument \"" + positional.front() +
                      "\" (a maze file goes after --maze)");
  }

  if (options.check) {
    for (const char* raceOption :
         {"--generate", "--density", "--seed", "--max-turns", "--jobs", "--time-limit", "--format",
          "--trace", "--trace-slots", "--trace-races", "--save-mazes", "--snapshot",
          "--snapshot-at", "--rotate", "--trails", "--record", "--shard"}) {
      if (named(raceOption))
        throw TUsageError(std::string("--check runs no race: drop ") + raceOption);
    }
    if (!options.mazes.empty()) throw TUsageError("--check runs no race: drop --maze");
    return options;
  }
  if (options.rotate && options.generate > std::numeric_limits<std::uint64_t>::max() / SlotCount -
                                               options.mazes.size()) {
    throw TUsageError("--rotate with --generate N needs 6 N races to stay below 2^64");
  }
  if (options.shard && options.snapshotRace &&
      (*options.snapshotRace - 1) % options.shard->second != options.shard->first - 1) {
    throw TUsageError("--snapshot-at names race " + std::to_string(*options.snapshotRace) +
                      ", which is not in --shard " + std::to_string(options.shard->first) + "/" +
                      std::to_string(options.shard->second));
  }
  if (options.snapshotRace && options.snapshot.empty())
    throw TUsageError("--snapshot-at needs --snapshot FILE.png");
  if (options.trails && options.snapshot.empty())
    throw TUsageError("--trails needs --snapshot FILE.png");
  if (options.snapshotRace && *options.snapshotRace > options.RaceCount()) {
    throw TUsageError("--snapshot-at names race " + std::to_string(*options.snapshotRace) +
                      ", but the run has " + std::to_string(options.RaceCount()));
  }
  for (const char* option : {"--trace-slots", "--trace-races"}) {
    if (named(option) && options.trace.empty())
      throw TUsageError(std::string(option) + " applies to --trace only");
  }
  if (!generateGiven) {
    for (const char* option : {"--density", "--seed"}) {
      if (named(option)) throw TUsageError(std::string(option) + " applies to --generate only");
    }
  }
  if (options.RaceCount() == 0)
    throw TUsageError("nothing to race: give --maze FILE or --generate N");
  if (options.seed &&
      options.generate - 1 > std::numeric_limits<std::uint64_t>::max() - *options.seed) {
    throw TUsageError("--seed S with --generate N needs S + N - 1 to stay below 2^64");
  }
  return options;
}

bool TNumberList::Contains(std::uint64_t n) const {
  return std::any_of(ranges.begin(), ranges.end(),
                     [n](const auto& range) { return n >= range.first && n <= range.second; });
}

std::uint64_t TNumberList::Largest() const {
  std::uint64_t largest = 0;
  for (const auto& range : ranges) largest = std::max(largest, range.second);
  return largest;
}

std::string UsageText() {
  return std::string(Synopsis);
}

std::string HelpText() {
  return std::string(Synopsis) + "\n" + std::string(OptionLines);
}

std::string VersionText() {
  return std::string("skitterun-race ") + ProgramVersion + "\n";
}

}  // namespace skitterun
