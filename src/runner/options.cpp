/*
 * Turns the arguments of skitterun-race into a TRunOptions and makes its usage, help and version
 * texts. One table gives each option its name, help and a read function that parses the value into
 * the options, so ParseRunOptions and HelpText work from the same entries. ParseRunOptions first
 * reads the arguments in order through that table and only then checks how the options go
 * together, since an option may depend on one given after it. A value or a combination it refuses
 * raises TUsageError with a message for the user.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

#include "base/command_line_scanner.h"
#include "base/version.h"
#include "maze/consts.h"
#include "maze/maze_generator.h"

namespace skitterun {

namespace {

// Written by hand, unlike the option list that HelpText makes from the table: an option added to
// the table shows up here only when it is added here too. UsageText returns it alone, and HelpText
// opens with it.
constexpr std::string_view Synopsis =
    "usage: skitterun-race [--brains DIR] [--maze FILE]... [--generate N]\n"
    "                      [--density D] [--seed S] [--max-turns T]\n"
    "                      [--decision-limit SECONDS] [--time-limit SECONDS]\n"
    "                      [--rotate] [--jobs J | --in-process]\n"
    "                      [--format text|csv|json]\n"
    "                      [--trace FILE [--trace-slots LIST] [--trace-races LIST]]\n"
    "                      [--save-mazes DIR] [--record DIR]\n"
    "                      [--snapshot FILE.png [--snapshot-at RACE[:TURN]]\n"
    "                       [--trails] [--trails-slots LIST] [--marks SLOT]]\n"
    "                      [--shard K/N] [--check] [--quiet]\n"
    "                      [--sandbox [--memory-limit MB]]\n"
    "                      [--report FILE.html [--report-races LIST]]\n"
    "       skitterun-race --league DIR [--maze FILE]... [--generate N]\n"
    "                      [--density LIST] [--seed S] [--max-turns T] [--jobs J]\n"
    "                      [--format text|csv|json] [--pairs FILE] [--shard K/N]\n"
    "                      [--sandbox | --no-sandbox] [--memory-limit MB]\n"
    "                      [--report FILE.html] [--quiet]\n"
    "       skitterun-race --merge FILE... [--format text|csv|json]\n"
    "                      [--replace NAME]... [--pairs FILE] [--report FILE.html]\n"
    "       skitterun-race --replay-page FILE.skrace OUT.html\n";

constexpr std::string_view Description =
    "Races the six brains Black.so ... Fuchsia.so on many mazes without a window.\n";

// Closes the help text. Nothing here sets these statuses, so a change to what the program returns
// has to be carried over by hand.
constexpr std::string_view ExitStatus =
    "Exit status: 0 done (faults are results), 1 a file or a brain could not be used,\n"
    "2 bad usage or an output that would write over a --maze file, 130 stopped\n"
    "(SIGINT or SIGTERM); a run stopped early still shows the summary of the races\n"
    "it finished.\n";

// Reads the whole of `text` as a decimal number within low..high, both included. `option` only
// opens the error message, so a caller may pass more than a name, as ReadSnapshotAt does with
// "--snapshot-at RACE".
template <typename T>
T ParseNumber(const std::string& option, const std::string& text, T low, T high) {
  // T decides what is accepted: from_chars takes a minus sign for a signed T only, and neither a
  // plus sign nor leading blanks for any. With std::int8_t it still reads digits, not a character,
  // so "-3" gives -3.
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // stop != end refuses trailing text such as "12x", of which from_chars would take the 12. A
  // number too large for T comes back as an error, so it never wraps round into the range.
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    throw TUsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

// Seconds as a decimal number, "10" or "0.25", to the microsecond.
std::chrono::microseconds ParseSeconds(const std::string& option, const std::string& text) {
  // Always throws. The return type is there so that `return refuse();` fits a function that
  // returns microseconds.
  const auto refuse = [&]() -> std::chrono::microseconds {
    throw TUsageError(option + " takes a number of seconds from 0.001 to 1000000, such as 10 or " +
                      "0.5, not \"" + text + "\"");
  };
  // Only the first point splits the text; a second one lands in `fraction` and fails the digits
  // test. Either side may be empty, so "5." and ".5" are read, but "." alone is not.
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == text.npos ? "" : text.substr(point + 1);
  const auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  // The lengths are checked before any arithmetic: seven whole digits times 1000000 stay far
  // within 64 bits, and six decimals are as fine as a microsecond. A seventh decimal is refused
  // rather than rounded, even a zero.
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) ||
      whole.size() > 7 || fraction.size() > 6)
    return refuse();
  std::int64_t us = 0;
  for (const char c : whole) us = us * 10 + (c - '0');
  us *= 1000000;
  // What the first decimal is worth in microseconds, a tenth of it for each one after. "0.25"
  // gives 2 * 100000 + 5 * 10000 = 250000.
  std::int64_t scale = 100000;
  for (const char c : fraction) {
    us += (c - '0') * scale;
    scale /= 10;
  }
  // Tested on the sum, as the digit counts alone let through 0 and values such as 1000000.5.
  if (us < 1000 || us > std::int64_t{1000000} * 1000000) return refuse();
  return std::chrono::microseconds(us);
}

// Reads "2,5-9" as the ranges 2..2 and 5..9, in the order given. Ranges may overlap or repeat and
// are not merged or sorted, so users of the list must not count on order. The result has at least
// one range, because an empty text is refused as an empty number.
TNumberList ParseList(const std::string& option, const std::string& text, std::uint64_t low,
                      std::uint64_t high) {
  TNumberList list;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    // At the last item `comma` is npos, and npos - from is still at least the length left, so
    // substr stops at the end of the text.
    const std::string item = text.substr(from, comma - from);
    const std::size_t dash = item.find('-');
    // Parses one end of a range. ParseNumber's message would quote only that piece, so it is
    // replaced by one that shows the whole list and the form expected. An empty piece is refused
    // as well, which rules out "2,,3", "2," and "-5".
    const auto bound = [&](const std::string& number) {
      try {
        return ParseNumber<std::uint64_t>(option, number, low, high);
      } catch (const TUsageError&) {
        throw TUsageError(option + " takes numbers from " + std::to_string(low) + " to " +
                          std::to_string(high) + " and ranges such as 2,5-9, not \"" + text + "\"");
      }
    };
    const std::uint64_t first = bound(item.substr(0, dash));
    // A single number becomes a range of one. Only the first dash splits, so "2-5-9" leaves "5-9"
    // as its upper end and is refused.
    const std::uint64_t last = dash == item.npos ? first : bound(item.substr(dash + 1));
    if (last < first) throw TUsageError(option + " has a range that runs backwards: " + item);
    list.ranges.emplace_back(first, last);
    if (comma == text.npos) break;
    from = comma + 1;
  }
  return list;
}

// Compares without regard to the case of A to Z; any other byte must match exactly. It does not
// depend on the locale.
bool SameLabel(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A label is tried before a number, in any case of its letters: "dark silly" is the density
// labelled "Dark Silly". The number's own error is caught so that the message can list the labels
// too.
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
    throw TUsageError("--density takes " + std::to_string(MinDensityIndex) + ".." +
                      std::to_string(MaxDensityIndex) + " or one of " + labels + ", not \"" + text +
                      "\"");
  }
}

// "all", or densities by number or label separated by commas, each once.
std::vector<std::int8_t> ParseDensities(const std::string& text) {
  std::vector<std::int8_t> densities;
  if (text == "all") {
    for (const TDensityLevel& level : DensityTable) densities.push_back(level.index);
    return densities;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::int8_t density = ParseDensity(text.substr(from, comma - from));
    // Compares the parsed numbers, not the texts, so a density given once by number and once by
    // label counts as twice: "-3,dark silly" is refused.
    if (std::find(densities.begin(), densities.end(), density) != densities.end())
      throw TUsageError("--density names density " + std::to_string(density) + " twice");
    densities.push_back(density);
    if (comma == text.npos) return densities;
    from = comma + 1;
  }
}

// The words are matched exactly, in lower case. They also stand in the .words of the --format
// entry and in the messages and help, so a new format has to be added in each place.
TOutputFormat ParseFormat(const std::string& text) {
  if (text == "text") return TOutputFormat::Text;
  if (text == "csv") return TOutputFormat::Csv;
  if (text == "json") return TOutputFormat::Json;
  throw TUsageError("--format takes text, csv or json, not \"" + text + "\"");
}

// The value of a file or folder option, which may not be empty.
void ReadName(std::string& target, const std::string& option, const std::string& value,
              const char* what) {
  // `target` is set before the test, which does no harm: the exception leaves ParseRunOptions, and
  // its options go with it. `what` ends the message, as in "--trace needs a file name".
  target = value;
  if (target.empty()) throw TUsageError(option + " needs " + what);
}

// Sets the pair K, N with 1 <= K <= N. Later code may therefore take K - 1 without going below
// zero and divide by N, as the --snapshot-at check in ParseRunOptions does.
void ReadShard(TRunOptions& o, const std::string& option, const std::string& shard) {
  const std::size_t slash = shard.find('/');
  // Always throws, so the code after a call to it runs only for a text that passed, and `slash` is
  // a real position from there on.
  const auto refuse = [&] {
    throw TUsageError("--shard takes K/N with 1 <= K <= N, such as 3/8, not \"" + shard + "\"");
  };
  if (slash == shard.npos) refuse();
  std::uint64_t k = 0;
  std::uint64_t n = 0;
  // Errors of either number are turned into the K/N message, which shows the whole value instead
  // of one half of it.
  try {
    const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    k = ParseNumber<std::uint64_t>(option, shard.substr(0, slash), 1, most);
    n = ParseNumber<std::uint64_t>(option, shard.substr(slash + 1), 1, most);
  } catch (const TUsageError&) {
    refuse();
  }
  if (k > n) refuse();
  o.shard.emplace(k, n);
}

// "7:120" is race 7 at turn 120. Without a colon snapshotTurn is not touched, while "7:" is
// refused for its empty turn. Whether the run has such a race is checked in ParseRunOptions, as
// the options that decide the number of races may come later on the line.
void ReadSnapshotAt(TRunOptions& o, const std::string& option, const std::string& at) {
  const std::size_t colon = at.find(':');
  o.snapshotRace = ParseNumber<std::uint64_t>(option + " RACE", at.substr(0, colon), 1,
                                              std::numeric_limits<std::int64_t>::max());
  if (colon != at.npos) {
    o.snapshotTurn = ParseNumber<std::int32_t>(option + " TURN", at.substr(colon + 1), 0,
                                               std::numeric_limits<std::int32_t>::max());
  }
}

// A list of slots as a mask, bit s - 1 for slot s.
std::uint8_t ParseSlots(const std::string& option, const std::string& value) {
  // "1,3-4" sets bits 0, 2 and 3, which is 13. A slot named twice sets the same bit again.
  // ParseList has limited the slots to 1..SlotCount, so neither the shift nor the loop can run
  // past the last slot.
  std::uint8_t slots = 0;
  for (const auto& [first, last] : ParseList(option, value, 1, SlotCount).ranges) {
    for (std::uint64_t slot = first; slot <= last; ++slot)
      slots = static_cast<std::uint8_t>(slots | 1u << (slot - 1));
  }
  return slots;
}

// Has the parameters of a table entry's read function, so the table names it directly, as it does
// ReadShard and ReadSnapshotAt.
void ReadTraceSlots(TRunOptions& o, const std::string& option, const std::string& value) {
  o.traceSlots = ParseSlots(option, value);
}

// The table's densities, three a line: -3 "Dark Silly", -2 "Dark Easy", -1 "A Bit Dark",
std::string DensityHelp() {
  std::string lines;
  // The last entry ends the line without a comma, every third one ends it with a comma, and the
  // rest go on. HelpText flows the words anew, so there these breaks count only as blanks.
  for (std::size_t i = 0; i < DensityTable.size(); ++i) {
    lines += std::to_string(DensityTable[i].index) + " \"" + std::string(DensityTable[i].label) +
             "\"" +
             (i + 1 == DensityTable.size() ? "\n"
              : i % 3 == 2                 ? ",\n"
                                           : ", ");
  }
  return lines;
}

// The words --density takes for a single density: first the numbers, then the labels, both in the
// order of the table.
std::vector<std::string> DensityWords() {
  std::vector<std::string> words;
  for (const TDensityLevel& level : DensityTable) words.push_back(std::to_string(level.index));
  for (const TDensityLevel& level : DensityTable) words.emplace_back(level.label);
  return words;
}

using TOptionValue = TRunOption::TValue;

std::vector<TRunOption> MakeRunOptionTable() {
  using O = TRunOptions;
  using S = const std::string&;
  // HelpText lists the options in this order. An entry with .flag takes no value, and its read
  // function gets an empty one; .repeatable lets an option come more than once. Designated
  // initializers must follow the order in which TRunOption declares its fields. The read functions
  // check one value each; rules between options belong in ParseRunOptions.
  return {
      {.name = "--brains",
       .argument = "DIR",
       .help = "look for the slot files in DIR first, then where the window looks:\n"
               "~/.local/share/skitterun/brains, beside the program, the installed\n"
               "brains folder\n",
       .value = TOptionValue::Folder,
       .read =
           [](O& o, S option, S value) {
             // Goes through a local string, so that o.brains is set only once the folder is known
             // not to be empty.
             std::string folder;
             ReadName(folder, option, value, "a folder");
             o.brains = folder;
           }},
      {.name = "--maze",
       .argument = "FILE",
       .help = "race on a maze file, repaired as the window loads it (repeatable)\n",
       .value = TOptionValue::MazeFile,
       .read = [](O& o, S option,
                  S value) { ReadName(o.mazes.emplace_back(), option, value, "a file name"); },
       .repeatable = true},
      {.name = "--generate",
       .argument = "N",
       .help = "race on N generated mazes, maze i (from 0) with seed S + i\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             // At least 1, so a generate of 0 can only mean that the option was not given.
             o.generate = ParseNumber<std::uint64_t>(option, value, 1,
                                                     std::numeric_limits<std::int64_t>::max());
           }},
      {.name = "--density",
       .argument = "D",
       .help = "density of generated mazes, by number or label (default 0):\n" + DensityHelp() +
               "with --league a list too, such as -3,0,2, or all: the mazes taken in\n"
               "turn\n",
       .value = TOptionValue::Words,
       .words = DensityWords(),
       .read =
           [](O& o, S, S value) {
             // `density` is the first of the list. Without --league a longer list is refused in
             // ParseRunOptions, so there it is the only one.
             o.densities = ParseDensities(value);
             o.density = o.densities.front();
           }},
      {.name = "--seed",
       .argument = "S",
       .help = "first seed of generated mazes (default: from the clock, and printed)\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             // The whole 64-bit range is open to the first seed. Whether the seeds after it still
             // fit depends on --generate and is checked at the end of ParseRunOptions.
             o.seed = ParseNumber<std::uint64_t>(option, value, 0,
                                                 std::numeric_limits<std::uint64_t>::max());
           }},
      {.name = "--max-turns",
       .argument = "T",
       .help = "end a race after T turns; ants not home count as not arrived\n"
               "(default 100000)\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             o.maxTurns = ParseNumber<std::int32_t>(option, value, 1,
                                                    std::numeric_limits<std::int32_t>::max());
           }},
      {.name = "--decision-limit",
       .argument = "SECONDS",
       .help = "a brain call longer than this is a fault of its slot (default 10;\n"
               "fractions such as 0.5 too)\n",
       .value = TOptionValue::Other,
       .read = [](O& o, S option, S value) { o.decisionLimit = ParseSeconds(option, value); }},
      {.name = "--time-limit",
       .argument = "SECONDS",
       .help = "end a race after this much wall clock time, as at --max-turns\n"
               "(default none)\n",
       .value = TOptionValue::Other,
       .read = [](O& o, S option, S value) { o.timeLimit = ParseSeconds(option, value); }},
      {.name = "--rotate",
       .help = "race every maze six times, the brain files turned through the six\n"
               "slots so that each races once from each start block; the summary\n"
               "is then per brain\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.rotate = true; },
       .flag = true},
      {.name = "--jobs",
       .argument = "J",
       .help = "race in J worker processes (default: one per core); 0 is --in-process\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             // "--jobs 0" leaves jobs at 0 and so passes the later test that refuses --in-process
             // together with a positive number of jobs.
             o.jobs = ParseNumber<int>(option, value, 0, MaxJobs);
             if (o.jobs == 0) o.inProcess = true;
           }},
      {.name = "--in-process",
       .help = "race in the runner's own process, for a debugger: no worker, no\n"
               "fork, no limits; a brain's crash ends the run\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.inProcess = true; },
       .flag = true},
      {.name = "--format",
       .argument = "F",
       .help = "text: a summary per slot (default); csv: a row per race and slot;\n"
               "json: an object per race and line\n",
       .value = TOptionValue::Words,
       .words = {"text", "csv", "json"},
       .read = [](O& o, S, S value) { o.format = ParseFormat(value); }},
      {.name = "--trace",
       .argument = "FILE",
       .help = "write every decision to FILE as CSV\n",
       .value = TOptionValue::File,
       .read = [](O& o, S option, S value) { ReadName(o.trace, option, value, "a file name"); }},
      {.name = "--trace-slots",
       .argument = "LIST",
       .help = "only the decisions of these slots, such as 1,3-4\n",
       .value = TOptionValue::Other,
       .read = ReadTraceSlots},
      {.name = "--trace-races",
       .argument = "LIST",
       .help = "only the decisions of these races, such as 2,5-9\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             // Only the form is checked here; the list may name races beyond the end of the run.
             o.traceRaces = ParseList(option, value, 1, std::numeric_limits<std::int64_t>::max());
           }},
      {.name = "--save-mazes",
       .argument = "DIR",
       .help = "write every raced maze to DIR: seed-S.MAZ or the file's own name\n"
               "(x-2.MAZ, x-3.MAZ ... for names taken already)\n",
       .value = TOptionValue::Folder,
       .read = [](O& o, S option,
                  S value) { ReadName(o.saveMazes, option, value, "a file name"); }},
      {.name = "--snapshot",
       .argument = "FILE.png",
       .help = "write the board after the last race as the window shows it\n",
       .value = TOptionValue::File,
       .read = [](O& o, S option, S value) { ReadName(o.snapshot, option, value, "a file name"); }},
      {.name = "--snapshot-at",
       .argument = "RACE[:TURN]",
       .help = "the board of that race instead, at the end of that turn (0: the\n"
               "ants just placed; default: the race's end)\n",
       .value = TOptionValue::Other,
       .read = ReadSnapshotAt},
      {.name = "--shard",
       .argument = "K/N",
       .help = "race only the races whose index (from 0) is K - 1 modulo N, numbered\n"
               "and seeded as in the whole run; merge the shards' JSON with --merge\n",
       .value = TOptionValue::Other,
       .read = ReadShard},
      // The files to merge are the operands.
      {.name = "--merge",
       .argument = "FILE...",
       .help = "read JSON results of shards or runs of one command and write the\n"
               "summary, CSV or JSON that one run would have written\n",
       .value = TOptionValue::File,
       .read = [](O& o, S, S) { o.merging = true; },
       .flag = true},
      {.name = "--league",
       .argument = "DIR",
       .help = "race every brain library *.so in DIR alone on every course (each maze\n"
               "from each of the six start blocks) and rank them in a table\n",
       .value = TOptionValue::Folder,
       .read = [](O& o, S option, S value) { ReadName(o.league, option, value, "a folder"); }},
      {.name = "--replace",
       .argument = "NAME",
       .help = "merging leagues: keep brain file NAME from the last file that has it,\n"
               "though earlier ones raced another file of that name (repeatable)\n",
       .value = TOptionValue::Other,
       .read = [](O& o, S option,
                  S value) { ReadName(o.replace.emplace_back(), option, value, "a file name"); },
       .repeatable = true},
      {.name = "--pairs",
       .argument = "FILE",
       .help = "write a league's pairwise matrix to FILE as CSV\n",
       .value = TOptionValue::File,
       .read = [](O& o, S option, S value) { ReadName(o.pairs, option, value, "a file name"); }},
      {.name = "--check",
       .help = "bind the six brains, reset each once, show what was found, and exit\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.check = true; },
       .flag = true},
      {.name = "--trails",
       .help = "draw each ant's path so far on the snapshot, as the window does\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.trails = true; },
       .flag = true},
      {.name = "--trails-slots",
       .argument = "LIST",
       .help = "only these ants' paths on the snapshot, such as 3 or 1,4-5 (--trails\n"
               "for those)\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             // Turns the trails on by itself, so --trails need not be given too. Which of the two
             // was named still matters later, for the message when --snapshot is absent.
             o.trailSlots = ParseSlots(option, value);
             o.trails = true;
           }},
      {.name = "--marks",
       .argument = "SLOT",
       .help = "that ant's brain's canvas on the snapshot, as it stood at that turn\n",
       .value = TOptionValue::Other,
       .read = [](O& o, S option,
                  S value) { o.marks = ParseNumber<int>(option, value, 1, SlotCount); }},
      {.name = "--record",
       .argument = "DIR",
       .help = "write each race to DIR as race-N.skrace, for skitterun --replay\n",
       .value = TOptionValue::Folder,
       .read = [](O& o, S option, S value) { ReadName(o.record, option, value, "a folder"); }},
      {.name = "--sandbox",
       .help = "restrict each worker before it binds its brains: no writing, reading\n"
               "only the system's libraries and the brains' folders (a league brain:\n"
               "its own files), no network, no signals or tracing of other processes,\n"
               "a memory limit; a league's default\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.sandbox = true; },
       .flag = true},
      {.name = "--no-sandbox",
       .help = "race without the sandbox (the default but for --league)\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.sandbox = false; },
       .flag = true},
      {.name = "--memory-limit",
       .argument = "MB",
       .help = "the memory a sandboxed worker's brains may take, in MiB (default 1024)\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             o.memoryLimitMb = ParseNumber<std::uint64_t>(option, value, 1, MostMemoryMb);
           }},
      {.name = "--report",
       .argument = "FILE.html",
       .help = "write the results as one web page that works offline: the tables,\n"
               "plots of the turns, the faults and the telling races to replay (a\n"
               "league's page has its table and pairwise matrix, and no replays)\n",
       .value = TOptionValue::File,
       .read = [](O& o, S option, S value) { ReadName(o.report, option, value, "a file name"); }},
      {.name = "--report-races",
       .argument = "LIST",
       .help = "the races the page replays, such as 2,5-9, or none (default: the\n"
               "closest race, each brain's worst race and the races with a fault)\n",
       .value = TOptionValue::Other,
       .read =
           [](O& o, S option, S value) {
             // "none" sets an empty list, which is not the same as leaving reportRaces unset:
             // unset means the default choice of races. Being set, it needs --report just as a
             // real list does.
             o.reportRaces = value == "none" ? TNumberList{}
                                             : ParseList(option, value, 1,
                                                         std::numeric_limits<std::int64_t>::max());
           }},
      // The record and the page are the operands.
      {.name = "--replay-page",
       .argument = "FILE.skrace",
       .help = "then OUT.html: write the web page of that one race record, to send\n"
               "one race\n",
       .value = TOptionValue::File,
       .read = [](O& o, S, S) { o.replayPage = true; },
       .flag = true},
      {.name = "--quiet",
       .help = "no progress bar and no notes on standard error\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.quiet = true; },
       .flag = true},
      {.name = "--version",
       .help = "show the version\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.version = true; },
       .flag = true},
      {.name = "--help",
       .help = "show this help\n",
       .value = TOptionValue::None,
       .read = [](O& o, S, S) { o.help = true; },
       .flag = true,
       .alias = "-h"},
  };
}

}  // namespace

// Built at the first call and kept to the end of the program, unchanged, so pointers to its
// entries stay good.
const std::vector<TRunOption>& RunOptionTable() {
  static const std::vector<TRunOption> table = MakeRunOptionTable();
  return table;
}

// Works in two passes: the loop reads every argument through the table, then the checks below
// judge the combination. The order of the checks matters. Help, --replay-page and --merge return
// before the rules for races apply, and some later checks rely on what earlier ones have ruled
// out. A new option that does not suit one of these modes has to be added to that mode's check.
TRunOptions ParseRunOptions(const std::vector<std::string>& arguments) {
  TRunOptions options;
  TCommandLineScanner<TUsageError> scan(arguments);
  // Arguments that belong to no option, in the order given. What they mean is known only after the
  // loop: the files of --merge, the two files of --replay-page, or else a mistake.
  std::vector<std::string> positional;
  while (scan.Next()) {
    const std::string& option = scan.Option();
    const TRunOption* known = nullptr;
    for (const TRunOption& entry : RunOptionTable()) {
      if (option == entry.name || (!entry.alias.empty() && option == entry.alias)) known = &entry;
    }
    // A flag is read without asking the scanner for a value, so the argument after it is left
    // alone. This is why the files after --merge arrive as positional arguments.
    if (known && known->flag) {
      scan.Flag();
      scan.Once();
      known->read(options, option, {});
    } else if (known) {
      // --maze and --replace skip Once(), each use adding an entry to their vectors. The checks
      // below therefore look for --maze in options.mazes and not among scan.GivenOnce().
      if (!known->repeatable) scan.Once();
      // A dash alone is not taken for an option and goes on to the positional arguments.
      known->read(options, option, scan.Value());
    } else if (option.starts_with("-") && option != "-") {
      scan.Unknown();
    } else {
      positional.push_back(scan.Argument());
    }
  }
  // Returns before the combinations are checked, so --help works next to options that would clash.
  // The loop has read every argument by now, so a malformed value is refused even with --help.
  if (options.help || options.version) return options;

  // Asks whether the option was on the command line. Its value would not tell, since a default can
  // equal what a user might type.
  const auto named = [&](const char* option) { return scan.Given(option); };
  // The record comes first and the page to write second. Returns before the check for something to
  // race, as this mode needs no maze.
  if (options.replayPage) {
    for (const std::string& option : scan.GivenOnce()) {
      if (option != "--replay-page" && option != "--quiet")
        throw TUsageError("--replay-page takes only --quiet: drop " + option);
    }
    if (!options.mazes.empty()) throw TUsageError("--replay-page takes only --quiet: drop --maze");
    if (positional.size() != 2)
      throw TUsageError(
          "--replay-page needs a race record and the page to write: FILE.skrace OUT.html");
    options.replayRecord = positional[0];
    options.replayOut = positional[1];
    return options;
  }
  if (options.merging) {
    for (const std::string& option : scan.GivenOnce()) {
      if (option != "--merge" && option != "--format" && option != "--quiet" &&
          option != "--pairs" && option != "--report")
        throw TUsageError(
            "--merge takes only --format, --quiet, --replace, --pairs and --report: drop " +
            option);
    }
    if (!options.mazes.empty())
      throw TUsageError(
          "--merge takes only --format, --quiet, --replace, --pairs and --report: drop --maze");
    if (positional.empty()) throw TUsageError("--merge needs the JSON result files to merge");
    // Keeps the order of the command line, which --replace depends on: it takes a brain file from
    // the last result file that has it.
    options.merge = positional;
    return options;
  }
  if (!options.replace.empty()) throw TUsageError("--replace applies to --merge only");
  if (!options.pairs.empty() && options.league.empty())
    throw TUsageError("--pairs applies to --league and --merge only");
  if (options.densities.size() > 1 && options.league.empty())
    throw TUsageError("--density takes a list with --league only");
  // A league refuses the options that deal with a lineup. --trails-slots and --marks are not in
  // the list, but they need --snapshot, which is, so they fail at the check for it further down.
  if (!options.league.empty()) {
    for (const char* raceOption :
         {"--brains", "--check", "--rotate", "--trace", "--trace-slots", "--trace-races",
          "--save-mazes", "--snapshot", "--snapshot-at", "--trails", "--record"}) {
      if (named(raceOption))
        throw TUsageError(std::string("--league races each brain alone: drop ") + raceOption);
    }
    if (named("--report-races"))
      throw TUsageError(
          "--report-races picks the races a lineup's page replays; a league's page has no "
          "replays: drop --report-races");
  }
  // The modes that take operands have returned by now, so an argument left over is most likely a
  // maze file without its --maze.
  if (!positional.empty()) {
    throw TUsageError("unexpected argument \"" + positional.front() +
                      "\" (a maze file goes after --maze)");
  }

  // Both write the same field, so without this test the later one on the line would win unnoticed.
  if (named("--sandbox") && named("--no-sandbox"))
    throw TUsageError("--sandbox and --no-sandbox cannot go together");
  // The hint depends on the mode. A league is sandboxed by default, so there --no-sandbox is what
  // has to go; a lineup needs --sandbox added.
  if (named("--memory-limit") && !SandboxedRun(options))
    throw TUsageError(std::string("--memory-limit applies to a sandboxed run only (") +
                      (options.league.empty() ? "--sandbox" : "drop --no-sandbox") + ")");
  if (SandboxedRun(options) && !options.saveMazes.empty())
    throw TUsageError(
        "--save-mazes cannot go with --sandbox: the workers that save the mazes may "
        "not write");

  // A league keeps its brains apart, each in workers of its own.
  if (options.inProcess && !options.league.empty())
    throw TUsageError(
        "--in-process races a lineup: a league races each brain in workers of its own");
  // Reached with --jobs 0 as well, since that sets inProcess too.
  if (options.inProcess && SandboxedRun(options))
    throw TUsageError(
        "--in-process cannot go with --sandbox: the sandbox restricts the workers, and there are "
        "none");
  if (options.inProcess && options.jobs > 0)
    throw TUsageError("--in-process races in the runner's own process: drop --jobs");
  // Returns before the check for something to race, as --check needs no maze. Options not listed
  // stay allowed, among them --brains, --decision-limit and --sandbox.
  if (options.check) {
    for (const char* raceOption :
         {"--generate",    "--density",      "--seed",     "--max-turns",   "--jobs",
          "--in-process",  "--time-limit",   "--format",   "--trace",       "--trace-slots",
          "--trace-races", "--save-mazes",   "--snapshot", "--snapshot-at", "--rotate",
          "--trails",      "--trails-slots", "--marks",    "--record",      "--shard",
          "--report",      "--report-races", "--league",   "--pairs"}) {
      if (named(raceOption))
        throw TUsageError(std::string("--check runs no race: drop ") + raceOption);
    }
    if (!options.mazes.empty()) throw TUsageError("--check runs no race: drop --maze");
    return options;
  }
  // Keeps 6 * (N + maze files) within 64 bits. The test divides the limit instead of multiplying
  // N, as the product could itself wrap round: 2^64 - 1 over 6 is 3074457345618258602, so with one
  // --maze the largest N is one less. It stands before the uses of RaceCount() below.
  if (options.rotate && options.generate > std::numeric_limits<std::uint64_t>::max() / SlotCount -
                                               options.mazes.size()) {
    throw TUsageError("--rotate with --generate N needs 6 N races to stay below 2^64");
  }
  // Races count from 1 but are dealt out by their index from 0. In shard 3/8 race 11 fits, as 10 %
  // 8 = 2 = 3 - 1, and race 12 does not. Both numbers were read as at least 1, so nothing goes
  // below zero or divides by zero.
  if (options.shard && options.snapshotRace &&
      (*options.snapshotRace - 1) % options.shard->second != options.shard->first - 1) {
    throw TUsageError("--snapshot-at names race " + std::to_string(*options.snapshotRace) +
                      ", which is not in --shard " + std::to_string(options.shard->first) + "/" +
                      std::to_string(options.shard->second));
  }
  if (options.snapshotRace && options.snapshot.empty())
    throw TUsageError("--snapshot-at needs --snapshot FILE.png");
  // Goes by the names given and not by options.trails, which --trails-slots sets too, so the
  // message names the option the user typed.
  for (const char* option : {"--trails", "--trails-slots", "--marks"}) {
    if (named(option) && options.snapshot.empty())
      throw TUsageError(std::string(option) + " needs --snapshot FILE.png");
  }
  if (options.reportRaces && options.report.empty())
    throw TUsageError("--report-races needs --report FILE.html");
  // Can only be checked here, once the mazes, --generate and --rotate are all known.
  if (options.snapshotRace && *options.snapshotRace > options.RaceCount()) {
    throw TUsageError("--snapshot-at names race " + std::to_string(*options.snapshotRace) +
                      ", but the run has " + std::to_string(options.RaceCount()));
  }
  for (const char* option : {"--trace-slots", "--trace-races"}) {
    if (named(option) && options.trace.empty())
      throw TUsageError(std::string(option) + " applies to --trace only");
  }
  // Past this point a given --seed implies --generate, and so a generate of at least 1; the last
  // check relies on it.
  if (!named("--generate")) {
    for (const char* option : {"--density", "--seed"}) {
      if (named(option)) throw TUsageError(std::string(option) + " applies to --generate only");
    }
  }
  if (options.RaceCount() == 0)
    throw TUsageError("nothing to race: give --maze FILE or --generate N");
  // The last maze has seed S + N - 1. The sum could wrap round, so N - 1 is compared with the room
  // left above S: with S = 2^64 - 1 there is none, so N = 1 passes and N = 2 is refused. N - 1
  // cannot go below zero, as --seed without --generate was refused above.
  if (options.seed &&
      options.generate - 1 > std::numeric_limits<std::uint64_t>::max() - *options.seed) {
    throw TUsageError("--seed S with --generate N needs S + N - 1 to stay below 2^64");
  }
  return options;
}

// Both ends of a range belong to it. An empty list contains nothing.
bool TNumberList::Contains(std::uint64_t n) const {
  return std::any_of(ranges.begin(), ranges.end(),
                     [n](const auto& range) { return n >= range.first && n <= range.second; });
}

// The ranges are in the order typed, so the last need not hold the largest: "9,2-5" gives 9. An
// empty list gives 0, which no list read in ParseRunOptions can contain, as they all start from 1.
std::uint64_t TNumberList::Largest() const {
  std::uint64_t largest = 0;
  for (const auto& range : ranges) largest = std::max(largest, range.second);
  return largest;
}

std::string UsageText() {
  return std::string(Synopsis);
}

namespace {

// Columns a text takes on a terminal: one per character of its UTF-8.
std::size_t Columns(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, one for each
  // character: a two-byte letter is one column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The words of `text`, whatever its own line breaks, in lines of at most `width` columns (a longer
// word has a line of its own). A quoted text stays on one line with the word before it: 0 "Optimal
// Density".
std::vector<std::string> FlowedLines(const std::string& text, std::size_t width) {
  // First cuts the text into pieces that must not be broken, then fills the lines with them. Any
  // run of blanks and line breaks becomes one space.
  std::vector<std::string> words;
  // Whether the text read so far ends inside a quotation, carried from word to word.
  bool quoted = false;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t start = text.find_first_not_of(" \n", from);
    if (start == text.npos) break;
    std::size_t end = text.find_first_of(" \n", start);
    if (end == text.npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // In 0 "Optimal Density", the word "Optimal opens a quote and joins the 0, then Density joins
    // because the quote is still open, so all three become one piece. At the very start of the
    // text there is no word to join, and the quote begins a piece of its own.
    if (!words.empty() && (quoted || word.starts_with('"'))) {
      words.back() += " " + word;
    } else {
      words.push_back(word);
    }
    // Each quote mark flips the state, so a word with both its marks leaves it as it was.
    for (const char c : word) quoted = c == '"' ? !quoted : quoted;
    from = end;
  }
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& word : words) {
    // The 1 is the space between. An empty line takes the next piece whatever its width, so a
    // piece that is too long gets its own line and no empty line is put out.
    if (!line.empty() && Columns(line) + 1 + Columns(word) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line has not been pushed by the loop. A text of blanks alone gives no lines at all.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// Puts the synopsis, the description, an entry for each option of the table in its order, and the
// exit statuses together.
std::string HelpText() {
  // The help starts in the column after the widest option that fits beside it, and ends before a
  // terminal's 80th column.
  constexpr std::size_t HelpColumn = 23;
  constexpr std::size_t LineWidth = 80;
  std::string text = std::string(Synopsis) + "\n" + std::string(Description) + "\n";
  for (const TRunOption& option : RunOptionTable()) {
    std::string head = "  " + (option.alias.empty() ? "" : option.alias + ", ") + option.name +
                       (option.argument.empty() ? "" : " " + option.argument);
    // "  --brains DIR" is 14 characters and gets 9 blanks, so its help starts beside it. "
    // --snapshot-at RACE[:TURN]" is 27, too wide, and its help starts on the next line. The test
    // is for less than the column, so at least one blank always stands between.
    head += head.size() < HelpColumn ? std::string(HelpColumn - head.size(), ' ')
                                     : "\n" + std::string(HelpColumn, ' ');
    bool first = true;
    // The help gets the 80 - 23 = 57 columns right of the option names. `head` goes before its
    // first line only, the others being indented to the same column; an option whose help had no
    // words would not appear at all.
    for (const std::string& line : FlowedLines(option.help, LineWidth - HelpColumn)) {
      text += (first ? head : std::string(HelpColumn, ' ')) + line + "\n";
      first = false;
    }
  }
  return text + "\n" + std::string(ExitStatus);
}

std::string VersionText() {
  return std::string("skitterun-race ") + ProgramVersion + "\n";
}

}  // namespace skitterun
