/*
 * Holds a league's results in flat arrays and converts the league to and from JSON lines. A header
 * comes first: it numbers the mazes, files before generated ones, and its brains and mazes fix the
 * size of the arrays when TLeagueResults is built. Set then fills in one course of one brain at a
 * time, and the getters, CsvRow and JsonLine read it back. When a file is read, FromJson and
 * ReadCourseLine check the values against their ranges and the header before they reach the
 * arrays. Results not yet set are told apart by negative marks in the place of the turn.
 */
#include "league_results.h"

#include <limits>

#include "base/errors.h"
#include "maze/maze_generator.h"
#include "options.h"
#include "text_escaping.h"

namespace skitterun {

namespace {

// The value of a course until a result is set on it. Fewest gives none both for this and for an
// exit that cannot be reached.
constexpr std::int32_t FewestUnknown = -2;
constexpr std::int32_t Unreachable = -1;

// Writes a missing number as an empty CSV field.
std::string Number(std::optional<std::int32_t> value) {
  return value ? std::to_string(*value) : std::string();
}

}  // namespace

// With 2 maze files and seed 100, mazes 0 and 1 have the files' labels and maze 2 is "seed:100".
// ReadCourseLine compares these labels, so a change here makes files already written unreadable.
std::string TLeagueHeader::MazeLabel(std::uint64_t maze) const {
  if (maze < files.size()) return files[maze].label;
  return "seed:" + std::to_string(MazeSeed(maze));
}

// Generated mazes take the densities in turn, counted from the first generated one: with 2 files
// and 3 densities, maze 6 has (6 - 2) mod 3 = 1, the second density.
std::optional<std::int8_t> TLeagueHeader::MazeDensity(std::uint64_t maze) const {
  if (maze < files.size()) return std::nullopt;
  // An empty list would make the remainder below a division by zero.
  if (densities.empty()) throw TRangeError("Range check error: a league without densities");
  return densities[(maze - files.size()) % densities.size()];
}

// The first generated maze has the league's seed and each later one the next number. Raises
// TRangeError for a maze from a file, one past the last, or a league without a seed.
std::uint64_t TLeagueHeader::MazeSeed(std::uint64_t maze) const {
  if (maze < files.size() || maze >= Mazes() || !seed)
    throw TRangeError("Range check error: maze " + std::to_string(maze) + " is not generated");
  return *seed + (maze - files.size());
}

// Writes the header as a single line of JSON. The keys are those FromJson reads, so the two must
// change together; a missing seed, shard or memory limit is written as null.
std::string TLeagueHeader::Line() const {
  std::string line = "{\"league\":{\"version\":" + JsonString(version) + ",\"mazes\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The std::string is needed because two C strings cannot be joined with a plus.
    line += std::string(i ? "," : "") + "{\"file\":" + JsonString(files[i].label) +
            ",\"fingerprint\":" + JsonString(files[i].fingerprint) + "}";
  }
  line += "],\"generate\":" + std::to_string(generate) + ",\"densities\":[";
  for (std::size_t i = 0; i < densities.size(); ++i)
    line += (i ? "," : "") + std::to_string(densities[i]);
  line += "],\"seed\":" + (seed ? std::to_string(*seed) : std::string("null")) +
          ",\"maxTurns\":" + std::to_string(maxTurns) +
          ",\"decisionLimitUs\":" + std::to_string(decisionLimitUs) +
          ",\"timeLimitUs\":" + std::to_string(timeLimitUs) + ",\"shard\":" +
          (shard ? "[" + std::to_string(shard->first) + "," + std::to_string(shard->second) + "]"
                 : std::string("null")) +
          ",\"folder\":" + JsonString(folder) + ",\"brains\":[";
  for (std::size_t i = 0; i < brains.size(); ++i) {
    line += std::string(i ? "," : "") + "{\"file\":" + JsonString(brains[i].file) +
            ",\"name\":" + JsonString(brains[i].name) +
            ",\"sha256\":" + JsonString(brains[i].sha256) + "}";
  }
  line += "],\"skipped\":[";
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    line += std::string(i ? "," : "") + "{\"file\":" + JsonString(skipped[i].first) +
            ",\"reason\":" + JsonString(skipped[i].second) + "}";
  }
  return line + "],\"sandboxed\":" + JsonString(sandboxed) + ",\"memoryLimitMb\":" +
         (memoryLimitMb ? std::to_string(*memoryLimitMb) : std::string("null")) + "}}\n";
}

// Reads what Line writes and refuses values the rest of the code could not work with: MazeDensity
// needs a density, MazeSeed a seed for generated mazes, and the sums of seeds and of mazes must
// not wrap around.
TLeagueHeader TLeagueHeader::FromJson(const TJson& league) {
  TLeagueHeader header;
  header.version = league.At("version").String();
  for (const TJson& file : league.At("mazes").Items())
    header.files.push_back({file.At("file").String(), file.At("fingerprint").String()});
  header.generate = league.At("generate").UInt();
  // The member starts out with density 0 in it; left there, it would precede the densities of the
  // file and shift which maze has which.
  header.densities.clear();
  for (const TJson& density : league.At("densities").Items()) {
    const std::int64_t d = density.Int();
    if (d < MinDensityIndex || d > MaxDensityIndex) throw TJsonError("no such density");
    header.densities.push_back(static_cast<std::int8_t>(d));
  }
  if (header.densities.empty()) throw TJsonError("a league has a density");
  if (const TJson& seed = league.At("seed"); !seed.IsNull()) header.seed = seed.UInt();
  // A seed and generated mazes come together or not at all, which also lets the next check
  // subtract 1 from `generate` without wrapping.
  if (header.seed.has_value() != (header.generate > 0))
    throw TJsonError(header.seed ? "a seed without generated mazes"
                                 : "generated mazes without a seed");
  // The last seed is seed + generate - 1 and has to fit in 64 bits: the largest seed is accepted
  // with one maze and refused with two.
  if (header.seed && header.generate - 1 > std::numeric_limits<std::uint64_t>::max() - *header.seed)
    throw TJsonError("seeds past 2^64");
  // Keeps the sum in Mazes() from wrapping to a small number.
  if (header.files.size() > std::numeric_limits<std::uint64_t>::max() - header.generate)
    throw TJsonError("more mazes than there are numbers");
  // Read as 64 bits and checked before it is narrowed, so a large number is refused rather than
  // cut down to another limit.
  const std::int64_t maxTurns = league.At("maxTurns").Int();
  if (maxTurns < 1 || maxTurns > std::numeric_limits<std::int32_t>::max())
    throw TJsonError("no such turn limit");
  header.maxTurns = static_cast<std::int32_t>(maxTurns);
  header.decisionLimitUs = league.At("decisionLimitUs").Int();
  header.timeLimitUs = league.At("timeLimitUs").Int();
  // The decision limit must be above zero, whereas a time limit of 0 is accepted.
  if (header.decisionLimitUs <= 0) throw TJsonError("no such decision limit");
  if (header.timeLimitUs < 0) throw TJsonError("no such time limit");
  if (const TJson& shard = league.At("shard"); !shard.IsNull()) {
    if (shard.Items().size() != 2) throw TJsonError("a shard is K and N");
    header.shard.emplace(shard.Items()[0].UInt(), shard.Items()[1].UInt());
    // K counts from 1, so 1/1 is accepted while 0/4 and 5/4 are refused.
    if (header.shard->first < 1 || header.shard->first > header.shard->second)
      throw TJsonError("a shard is K/N with 1 <= K <= N");
  }
  header.folder = league.At("folder").String();
  for (const TJson& brain : league.At("brains").Items()) {
    header.brains.push_back(
        {brain.At("file").String(), brain.At("name").String(), brain.At("sha256").String()});
    // Each file name must be greater than the one before it. That refuses a brain listed twice as
    // well as a wrong order, so a name found by ReadCourseLine belongs to a single brain.
    if (header.brains.size() > 1 &&
        !(header.brains[header.brains.size() - 2].file < header.brains.back().file))
      throw TJsonError("brains are listed once each, by file name");
  }
  for (const TJson& skipped : league.At("skipped").Items())
    header.skipped.emplace_back(skipped.At("file").String(), skipped.At("reason").String());
  // Absent from the leagues raced before the sandbox, which had none.
  if (const TJson* sandboxed = league.Find("sandboxed")) {
    header.sandboxed = sandboxed->String();
    if (header.sandboxed != "yes" && header.sandboxed != "no" && header.sandboxed != "mixed")
      throw TJsonError("sandboxed is yes, no or mixed");
  }
  // The key may be missing or null, and both leave no limit. A number is accepted just with "yes",
  // which fits MergeSandbox: it drops the limit when it sets "mixed".
  if (const TJson* limit = league.Find("memoryLimitMb"); limit && !limit->IsNull()) {
    if (header.sandboxed != "yes") throw TJsonError("a memory limit without the sandbox");
    header.memoryLimitMb = limit->UInt();
  }
  return header;
}

// Changes this header to describe both leagues. Limits of 1024 and 2048 MiB leave "yes" without a
// limit, and a further merge with 1024 keeps it that way, since none and 1024 differ too. "mixed"
// likewise stays "mixed" whatever is merged into it.
void TLeagueHeader::MergeSandbox(const TLeagueHeader& other) {
  if (other.sandboxed != sandboxed) {
    sandboxed = "mixed";
    memoryLimitMb.reset();
  } else if (other.memoryLimitMb != memoryLimitMb) {
    memoryLimitMb.reset();
  }
}

// Under "yes" a missing limit is told as limits that differ, which is what a merge leaves behind.
std::string TLeagueHeader::SandboxLine() const {
  if (sandboxed == "yes") {
    return "sandboxed: yes (" +
           (memoryLimitMb ? "memory limit " + std::to_string(*memoryLimitMb) + " MiB"
                          : std::string("memory limits differ")) +
           ")";
  }
  if (sandboxed == "mixed") return "sandboxed: mixed (some files raced with --no-sandbox)";
  return "sandboxed: no (--no-sandbox)";
}

// Compares the fields in order and reports the first difference. The shard, the folder, the
// brains, the skipped files and the sandbox are not compared, so leagues that differ just in these
// count as having the same courses.
std::optional<std::string> TLeagueHeader::Mismatch(const TLeagueHeader& other) const {
  const auto& differs = Differs;
  const auto list = [](const std::vector<std::int8_t>& values) {
    std::string text;
    for (const std::int8_t v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
  };
  if (other.version != version) return differs("its version", version, other.version);
  if (auto mismatch = MazeFilesMismatch(files, other.files)) return mismatch;
  if (other.generate != generate)
    return differs("its --generate", std::to_string(generate), std::to_string(other.generate));
  if (other.densities != densities)
    return differs("its --density", list(densities), list(other.densities));
  if (other.seed != seed) {
    return differs("its first seed", seed ? std::to_string(*seed) : "none",
                   other.seed ? std::to_string(*other.seed) : "none");
  }
  if (other.maxTurns != maxTurns)
    return differs("its --max-turns", std::to_string(maxTurns), std::to_string(other.maxTurns));
  if (other.decisionLimitUs != decisionLimitUs)
    return differs("its --decision-limit", std::to_string(decisionLimitUs) + " us",
                   std::to_string(other.decisionLimitUs) + " us");
  if (other.timeLimitUs != timeLimitUs)
    return differs("its --time-limit", std::to_string(timeLimitUs) + " us",
                   std::to_string(other.timeLimitUs) + " us");
  return std::nullopt;
}

// Makes room for all results at once: 10 brains on 100 mazes have 600 courses and 6000 cells.
TLeagueResults::TLeagueResults(TLeagueHeader header) : header_(std::move(header)) {
  std::uint64_t courses = 0;
  std::uint64_t cells = 0;
  // Both products are checked before the arrays are sized. As they fit, the index worked out in
  // Cell for a course in range fits as well.
  if (__builtin_mul_overflow(header_.Mazes(), SlotCount, &courses) ||
      __builtin_mul_overflow(courses, header_.brains.size(), &cells))
    RaiseOverflow();
  // New cells start as NotRaced by their default; a plain zero would read as an arrival at turn 0.
  cells_.resize(cells);
  fewest_.assign(courses, FewestUnknown);
}

// Finds a cell by brain, then maze, then start block. With 100 mazes, brain 1 on maze 2 from start
// 3 is cell (100 + 2) * 6 + 3 = 615.
const TLeagueResults::TCell& TLeagueResults::Cell(std::size_t brain, std::uint64_t maze,
                                                  int start) const {
  // Each index is checked on its own, because one too large could still give a place inside the
  // array, that of another course.
  if (brain >= Brains() || maze >= Mazes() || start < 0 || start >= SlotCount)
    throw TRangeError("Range check error: a course outside the league");
  return cells_[(brain * Mazes() + maze) * SlotCount + static_cast<std::size_t>(start)];
}

void TLeagueResults::Set(std::size_t brain, std::uint64_t maze, int start,
                         const TCourseResult& result) {
  // Cell does the range check and returns a const cell; casting that away is allowed since Set
  // works on an object that is not const.
  TCell& cell = const_cast<TCell&>(Cell(brain, maze, start));
  if (cell.turn != NotRaced) {
    throw TUsageError(header_.brains[brain].file + " has course " + header_.MazeLabel(maze) +
                      " from start block " + std::to_string(start + 1) + " twice");
  }
  // The turn also holds the state: a fault comes before an arrival, and the negative marks stand
  // for courses without an arrival turn.
  cell.turn = !result.fault.empty() ? FaultedThere : result.arrived ? result.turn : NotHome;
  if (result.arrived && result.turn < 0) throw TRangeError("Range check error: a negative turn");
  cell.invalid = result.invalid;
  if (!result.fault.empty()) {
    faults_.push_back(result.fault);
    // The size after adding is the index plus 1, so the first fault is stored as 1 and 0 remains
    // free to mean no fault.
    cell.fault = static_cast<std::uint32_t>(faults_.size());
  }
  // The fewest advances belong to the course, not the brain, so the results of all brains on a
  // course write to this same place.
  fewest_[maze * SlotCount + static_cast<std::size_t>(start)] =
      result.fewest ? *result.fewest : Unreachable;
}

bool TLeagueResults::Has(std::size_t brain, std::uint64_t maze, int start) const {
  return Cell(brain, maze, start).turn != NotRaced;
}

// Puts a result together from the cell, the course's fewest advances and the list of fault texts.
// A course not raced comes out like one not home, so callers who need the difference ask Has
// first.
TCourseResult TLeagueResults::Get(std::size_t brain, std::uint64_t maze, int start) const {
  const TCell& cell = Cell(brain, maze, start);
  TCourseResult result;
  result.arrived = cell.turn >= 0;
  // Turns the negative marks into the 0 that a result without an arrival has by default.
  result.turn = std::max(cell.turn, 0);
  result.invalid = cell.invalid;
  result.fewest = Fewest(maze, start);
  if (cell.fault > 0) result.fault = faults_.at(cell.fault - 1);
  return result;
}

std::optional<std::int32_t> TLeagueResults::Turn(std::size_t brain, std::uint64_t maze,
                                                 int start) const {
  const std::int32_t turn = Cell(brain, maze, start).turn;
  // All three marks are negative, so one comparison covers not raced, not home and faulted.
  if (turn < 0) return std::nullopt;
  return turn;
}

bool TLeagueResults::Faulted(std::size_t brain, std::uint64_t maze, int start) const {
  return Cell(brain, maze, start).turn == FaultedThere;
}

// Has its own range check because no brain takes part in the index. Zero is a real number of
// advances, and both negative marks give none.
std::optional<std::int32_t> TLeagueResults::Fewest(std::uint64_t maze, int start) const {
  if (maze >= Mazes() || start < 0 || start >= SlotCount)
    throw TRangeError("Range check error: a course outside the league");
  const std::int32_t fewest = fewest_[maze * SlotCount + static_cast<std::size_t>(start)];
  if (fewest < 0) return std::nullopt;
  return fewest;
}

// The fields follow the order of LeagueCsvHeader. The start block is written as its x in the maze,
// and a missing density, turn or number of advances is left empty.
std::string TLeagueResults::CsvRow(std::size_t brain, std::uint64_t maze, int start) const {
  const TCourseResult r = Get(brain, maze, start);
  const TLeagueBrain& b = header_.brains[brain];
  const std::optional<std::int8_t> density = header_.MazeDensity(maze);
  return CsvField(b.file) + "," + CsvField(b.name) + "," + b.sha256 + "," +
         CsvField(header_.MazeLabel(maze)) + "," + (density ? std::to_string(*density) : "") + "," +
         std::to_string(DefaultStartX + start) + "," + (r.arrived ? "true" : "false") + "," +
         (r.arrived ? std::to_string(r.turn) : "") + "," + Number(r.fewest) + "," +
         std::to_string(r.invalid) + "," + CsvField(r.fault) + "\n";
}

// Writes the line that ReadCourseLine reads back. The maze number counts from 1 here, and missing
// values are null rather than empty.
std::string TLeagueResults::JsonLine(std::size_t brain, std::uint64_t maze, int start) const {
  const TCourseResult r = Get(brain, maze, start);
  const std::optional<std::int8_t> density = header_.MazeDensity(maze);
  return "{\"brain\":" + JsonString(header_.brains[brain].file) +
         ",\"maze\":" + JsonString(header_.MazeLabel(maze)) +
         ",\"mazeNumber\":" + std::to_string(maze + 1) +
         ",\"density\":" + (density ? std::to_string(*density) : "null") +
         ",\"start\":" + std::to_string(DefaultStartX + start) +
         ",\"arrived\":" + (r.arrived ? "true" : "false") +
         ",\"turn\":" + (r.arrived ? std::to_string(r.turn) : "null") +
         ",\"fewest\":" + (r.fewest ? std::to_string(*r.fewest) : "null") +
         ",\"invalid\":" + std::to_string(r.invalid) +
         ",\"fault\":" + (r.fault.empty() ? "null" : JsonString(r.fault)) + "}\n";
}

// Checks a whole course line before Set is called, so a refused line leaves the results as they
// were. A course already present raises TUsageError, since two files may each be sound and still
// not belong together.
void ReadCourseLine(const TJson& course, TLeagueResults& results) {
  const TLeagueHeader& header = results.Header();
  const std::string& file = course.At("brain").String();
  std::size_t brain = 0;
  while (brain < header.brains.size() && header.brains[brain].file != file) ++brain;
  if (brain == header.brains.size()) throw TJsonError("no brain " + file + " in the league");
  const std::uint64_t number = course.At("mazeNumber").UInt();
  if (number < 1 || number > header.Mazes()) throw TJsonError("no such maze");
  const std::uint64_t maze = number - 1;
  // The number alone would pick some maze of this league; comparing the label as well catches a
  // line that belongs to other mazes.
  if (course.At("maze").String() != header.MazeLabel(maze))
    throw TJsonError("maze " + std::to_string(number) + " is " + header.MazeLabel(maze));
  const std::int64_t x = course.At("start").Int();
  if (x < DefaultStartX || x >= DefaultStartX + SlotCount) throw TJsonError("no such start block");
  TCourseResult result;
  result.arrived = course.At("arrived").Bool();
  if (result.arrived) {
    // An arrival needs a turn from 1 to the league's limit, and without an arrival the turn must
    // be null.
    const std::int64_t turn = course.At("turn").Int();
    if (turn < 1 || turn > header.maxTurns) throw TJsonError("a turn the course never had");
    result.turn = static_cast<std::int32_t>(turn);
  } else if (!course.At("turn").IsNull()) {
    throw TJsonError("a turn of arrival for an ant not home");
  }
  if (const TJson& fewest = course.At("fewest"); !fewest.IsNull()) {
    const std::int64_t f = fewest.Int();
    // Bounded by the number of squares in the maze; 0 is accepted.
    if (f < 0 || f > MazeSize * MazeSize) throw TJsonError("no such number of advances");
    result.fewest = static_cast<std::int32_t>(f);
  }
  const std::int64_t invalid = course.At("invalid").Int();
  // Checked at 64 bits so that narrowing to 32 bits cannot change the count.
  if (invalid < 0 || invalid > std::numeric_limits<std::uint32_t>::max())
    throw TJsonError("no such count of invalid answers");
  result.invalid = static_cast<std::uint32_t>(invalid);
  if (const TJson& fault = course.At("fault"); !fault.IsNull()) {
    result.fault = fault.String();
    // An empty text would be stored by Set as simply not home, and a fault together with an
    // arrival would lose the arrival, so both are refused.
    if (result.fault.empty() || result.arrived) throw TJsonError("a fault that is none");
  }
  const int start = static_cast<int>(x - DefaultStartX);
  if (results.Has(brain, maze, start))
    throw TUsageError(file + " has course " + header.MazeLabel(maze) + " from start block " +
                      std::to_string(x) + " twice");
  results.Set(brain, maze, start, result);
}

}  // namespace skitterun
