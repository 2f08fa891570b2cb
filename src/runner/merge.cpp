/*
 * Merges result files written by JSON runs into one result, as if a single run had raced them.
 * Opening a file reads its header line and its first race, and each later step reads one more, so
 * a file holds a single race at a time. The merge first requires the headers to agree, then
 * repeatedly takes the lowest race number among the files and hands it to the statistics, the
 * crash log, the optional page and the writer. Timings and job counts come from the files' summary
 * lines, which have been read once the last race is taken. Bad input ends the merge with a usage
 * error that names the file.
 */
#include "merge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

#include "base/errors.h"
#include "base/posix.h"
#include "base/replaced_file.h"
#include "base/version.h"
#include "maze/consts.h"
#include "maze/maze_generator.h"
#include "options.h"
#include "plugin/brain_library.h"
#include "race_job.h"
#include "report_page.h"
#include "result_writers.h"
#include "statistics.h"
#include "text_escaping.h"

namespace skitterun {

std::string Fingerprint(std::string_view bytes) {
  // FNV-1a, 64 bits: enough to tell two lineups or mazes apart, which is all it is for.
  std::uint64_t hash = 0xcbf29ce484222325u;
  // The cast keeps a byte above 127 from being sign-extended, which would flip the upper bits of
  // the hash as well.
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  constexpr std::string_view Digits = "0123456789abcdef";
  std::string text(16, '0');
  // Filled from the last digit back, so leading zeros stay and the text has 16 digits whatever the
  // hash: 0x1f gives fourteen zeros and then 1f.
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = Digits[hash & 15];
  return text;
}

// Writes the header as one line of JSON, newline included, under the keys FromJson asks for, so a
// key changed here must change there too. A missing shard or seed is written as null, not left
// out, because FromJson looks both up in every header.
std::string TRunHeader::Line() const {
  std::string line =
      "{\"run\":{\"version\":" + JsonString(version) + ",\"races\":" + std::to_string(races) +
      ",\"shard\":" +
      (shard ? "[" + std::to_string(shard->first) + "," + std::to_string(shard->second) + "]"
             : std::string("null")) +
      ",\"lineup\":[";
  for (std::size_t i = 0; i < lineup.size(); ++i) line += (i ? "," : "") + JsonString(lineup[i]);
  line += "],\"mazes\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    line += std::string(i ? "," : "") + "{\"file\":" + JsonString(files[i].label) +
            ",\"fingerprint\":" + JsonString(files[i].fingerprint) + "}";
  }
  line += "],\"generate\":" + std::to_string(generate) + ",\"density\":" + std::to_string(density) +
          ",\"seed\":" + (seed ? std::to_string(*seed) : std::string("null")) +
          ",\"maxTurns\":" + std::to_string(maxTurns) +
          ",\"rotate\":" + (rotate ? "true" : "false") +
          ",\"decisionLimitUs\":" + std::to_string(decisionLimitUs) +
          ",\"timeLimitUs\":" + std::to_string(timeLimitUs) + ",\"brains\":" + JsonString(brains) +
          "}}\n";
  return line;
}

// Reads what Line() writes and throws TJsonError for values that do not fit together. The checks
// matter beyond this function: later code divides by the shard count and finds a race's maze from
// these numbers without testing them again.
TRunHeader TRunHeader::FromJson(const TJson& run) {
  TRunHeader header;
  header.version = run.At("version").String();
  header.races = run.At("races").UInt();
  if (const TJson& shard = run.At("shard"); !shard.IsNull()) {
    if (shard.Items().size() != 2) throw TJsonError("a shard is K and N");
    header.shard.emplace(shard.Items()[0].UInt(), shard.Items()[1].UInt());
    // K of at least 1 and at most N also means that N is not 0, so CheckRace can take a remainder
    // by N and subtract 1 from K.
    if (header.shard->first < 1 || header.shard->first > header.shard->second) {
      throw TJsonError("no shard " + std::to_string(header.shard->first) + "/" +
                       std::to_string(header.shard->second) + ": a shard is K/N with 1 <= K <= N");
    }
  }
  const auto& lineup = run.At("lineup").Items();
  if (lineup.size() != SlotCount) throw TJsonError("a lineup has six slots");
  for (std::size_t i = 0; i < SlotCount; ++i) header.lineup[i] = lineup[i].String();
  for (const TJson& file : run.At("mazes").Items())
    header.files.push_back({file.At("file").String(), file.At("fingerprint").String()});
  header.generate = run.At("generate").UInt();
  // Read as 64 bits and checked before it is narrowed: 256 cast straight to eight bits would
  // become 0.
  const std::int64_t density = run.At("density").Int();
  if (density < MinDensityIndex || density > MaxDensityIndex) throw TJsonError("no such density");
  header.density = static_cast<std::int8_t>(density);
  if (const TJson& seed = run.At("seed"); !seed.IsNull()) header.seed = seed.UInt();
  const std::int64_t maxTurns = run.At("maxTurns").Int();
  if (maxTurns < 1 || maxTurns > std::numeric_limits<std::int32_t>::max())
    throw TJsonError("no such turn limit");
  header.maxTurns = static_cast<std::int32_t>(maxTurns);
  header.rotate = run.At("rotate").Bool();
  header.decisionLimitUs = run.At("decisionLimitUs").Int();
  header.timeLimitUs = run.At("timeLimitUs").Int();
  if (header.decisionLimitUs <= 0) throw TJsonError("no such decision limit");
  if (header.timeLimitUs < 0) throw TJsonError("no such time limit");
  header.brains = run.At("brains").String();
  // A seed is there exactly when mazes are generated, so the value_or(0) used on it further down
  // does not invent a seed for a generated maze.
  if (header.seed.has_value() != (header.generate > 0))
    throw TJsonError(header.seed ? "a seed without generated mazes"
                                 : "generated mazes without a seed");
  // The last seed is the first plus generate - 1. With a first seed of 2^64 - 1, one generated
  // maze passes and two are refused. The subtraction cannot wrap, since a seed here means generate
  // is at least 1.
  if (header.seed && header.generate - 1 > std::numeric_limits<std::uint64_t>::max() - *header.seed)
    throw TJsonError("seeds past 2^64");
  // Recomputes the race count and compares it with the stated one, taking overflow as a mismatch.
  // Two files and three generated mazes are 5 races, or 30 with rotation. A race number up to this
  // count therefore belongs to a maze of the header.
  std::uint64_t mazes = 0;
  std::uint64_t races = 0;
  if (__builtin_add_overflow(header.files.size(), header.generate, &mazes) ||
      __builtin_mul_overflow(mazes, header.rotate ? SlotCount : 1, &races) ||
      races != header.races) {
    throw TJsonError(std::to_string(header.races) + " races are not those of its mazes");
  }
  return header;
}

// The other file's value comes first: a density of 3 against our 2 reads "its --density differs
// (3, not 2)".
std::string Differs(const std::string& what, const std::string& mine, const std::string& theirs) {
  return what + " differs (" + theirs + ", not " + mine + ")";
}

// Compares fingerprints and not labels, so the same mazes under other paths still match. Their
// order counts, because a race's number is turned into a position in this list.
std::optional<std::string> MazeFilesMismatch(const std::vector<TRunHeader::TFile>& mine,
                                             const std::vector<TRunHeader::TFile>& theirs) {
  if (theirs.size() != mine.size())
    return Differs("its number of maze files", std::to_string(mine.size()),
                   std::to_string(theirs.size()));
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (theirs[i].fingerprint != mine[i].fingerprint)
      return "its maze file " + std::to_string(i + 1) + " (" + theirs[i].label +
             ") is another maze";
  }
  return std::nullopt;
}

// Gives the first difference as words that complete MergeResults' "is not of the run ... is: ", or
// nothing when both headers can belong to one run. The shard's K is not compared, since the pieces
// of a run differ there.
std::optional<std::string> TRunHeader::Mismatch(const TRunHeader& other) const {
  const auto& differs = Differs;
  if (other.version != version) return differs("its version", version, other.version);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    if (other.lineup[static_cast<std::size_t>(slot - 1)] !=
        lineup[static_cast<std::size_t>(slot - 1)])
      return "its brain in slot " + std::to_string(slot) + " (" + BrainFileName(slot) +
             ") is another";
  }
  if (auto mismatch = MazeFilesMismatch(files, other.files)) return mismatch;
  if (other.generate != generate)
    return differs("its --generate", std::to_string(generate), std::to_string(other.generate));
  if (other.density != density)
    return differs("its --density", std::to_string(density), std::to_string(other.density));
  // Compares the optionals themselves: two missing seeds are equal, and a missing one differs from
  // any number, 0 included.
  if (other.seed != seed) {
    return differs("its first seed", seed ? std::to_string(*seed) : "none",
                   other.seed ? std::to_string(*other.seed) : "none");
  }
  if (other.maxTurns != maxTurns)
    return differs("its --max-turns", std::to_string(maxTurns), std::to_string(other.maxTurns));
  if (other.rotate != rotate)
    return std::string(rotate ? "it was not raced with --rotate" : "it was raced with --rotate");
  // Tested only when both files are shards. A file without a shard may be merged with one that has
  // it; races they share are then refused in the merge loop.
  if (shard && other.shard && other.shard->second != shard->second) {
    return differs("its number of shards", std::to_string(shard->second),
                   std::to_string(other.shard->second));
  }
  if (other.decisionLimitUs != decisionLimitUs) {
    return differs("its --decision-limit",
                   FormatSeconds(std::chrono::microseconds(decisionLimitUs)),
                   FormatSeconds(std::chrono::microseconds(other.decisionLimitUs)));
  }
  if (other.timeLimitUs != timeLimitUs) {
    // A time limit of 0 means none, so it is shown in words and not as zero seconds.
    const auto shown = [](std::int64_t us) {
      return us == 0 ? std::string("none") : FormatSeconds(std::chrono::microseconds(us));
    };
    return differs("its --time-limit", shown(timeLimitUs), shown(other.timeLimitUs));
  }
  if (other.races != races)
    return differs("its number of races", std::to_string(races), std::to_string(other.races));
  return std::nullopt;
}

namespace {

// Null stands for a fault outside any brain call. Any other text has to equal one of the names
// EntryName gives.
TBrainEntry EntryOf(const TJson& entry) {
  if (entry.IsNull()) return TBrainEntry::None;
  for (const TBrainEntry e :
       {TBrainEntry::Reset, TBrainEntry::YouAreFacingAWall, TBrainEntry::YouAreNotFacingAWall}) {
    if (entry.String() == EntryName(e)) return e;
  }
  throw TJsonError("no entry point " + entry.String());
}

// A number read within `low` .. `high`, `what` naming it when it is not.
std::int32_t Within(const TJson& value, std::int64_t low, std::int64_t high,
                    const std::string& what) {
  // Compared as 64 bits first. The callers' bounds all fit 32 bits, so the cast at the end loses
  // nothing.
  const std::int64_t n = value.Int();
  if (n < low || n > high) {
    throw TJsonError(what + " " + std::to_string(n) + " is not within " + std::to_string(low) +
                     " .. " + std::to_string(high));
  }
  return static_cast<std::int32_t>(n);
}

// A fault is at the placement (turn 0) in Reset, in a turn of the race in a decision, at either
// outside any brain call.
TFault FaultOf(const TJson& fault, int slot, std::int32_t turns) {
  TFault f;
  f.slot = slot;
  f.entry = EntryOf(fault.At("entry"));
  // Slot 0 stands for no slot, and it goes with no entry point: either both are given or neither
  // is.
  if ((f.entry == TBrainEntry::None) != (slot == 0))
    throw TJsonError(slot ? "a slot's fault names no entry point" : "an entry point but no slot");
  f.turn = Within(fault.At("turn"), 0, turns, "a fault's turn");
  if (f.entry != TBrainEntry::None && (f.entry == TBrainEntry::Reset) != (f.turn == 0)) {
    throw TJsonError("a fault in " + std::string(EntryName(f.entry)) + " at turn " +
                     std::to_string(f.turn) + ": Reset is called at turn 0, decisions after it");
  }
  // No way of failing has a colon in its words: what follows one is the detail.
  const std::string& reason = fault.At("reason").String();
  // Splits at the first ": " only, so later colons stay in the detail. Without one, find gives
  // npos, substr takes the whole reason, and the detail stays empty.
  const std::size_t colon = reason.find(": ");
  f.how = reason.substr(0, colon);
  if (colon != reason.npos) f.detail = reason.substr(colon + 2);
  return f;
}

}  // namespace

// Checks all that one race's line can show by itself. Whether the race fits its run is left to
// CheckRace, which needs the header.
TRaceOutcome OutcomeFromJson(const TJson& race) {
  TRaceOutcome outcome;
  outcome.race = race.At("race").UInt();
  // Read before the slots and the crash, because it bounds their turns and decision counts.
  outcome.turns = Within(race.At("turns"), 0, std::numeric_limits<std::int32_t>::max(), "turns");
  outcome.rotation =
      static_cast<std::uint8_t>(Within(race.At("rotation"), 0, SlotCount - 1, "rotation"));
  outcome.timeUp = race.At("timeUp").Bool();
  if (const TJson& crash = race.At("crash"); !crash.IsNull()) {
    const TJson& slot = crash.At("slot");
    outcome.crash = FaultOf(
        crash, slot.IsNull() ? 0 : Within(slot, 1, SlotCount, "the crash's slot"), outcome.turns);
  }
  const auto& slots = race.At("slots").Items();
  if (slots.size() != SlotCount) throw TJsonError("a race has six slots");
  unsigned places = 0;  // bit p - 1 for place p
  for (std::size_t i = 0; i < SlotCount; ++i) {
    const TJson& s = slots[i];
    const std::string slot = "slot " + std::to_string(i + 1);
    // With the slots known to be 1 to 6 in order, the index i can serve for both the JSON item and
    // bySlot.
    if (s.At("slot").Int() != static_cast<std::int64_t>(i + 1))
      throw TJsonError("the slots are not 1 to 6 in order");
    TSlotOutcome& out = outcome.bySlot[i];
    out.name = s.At("name").String();
    // Null leaves the value unset, which is different from 0 advances.
    if (const TJson& fewest = s.At("fewest"); !fewest.IsNull())
      out.fewestAdvances = Within(fewest, 0, MazeSize * MazeSize, slot + "'s fewest advances");
    if (const TJson& start = s.At("start"); !start.IsNull())
      out.start = Within(start, 1, MazeSize - 1, slot + "'s start");
    out.decisions = s.At("decisions").UInt();
    // A slot decides once a turn at most.
    if (out.decisions > static_cast<std::uint64_t>(outcome.turns)) {
      throw TJsonError(slot + " made " + std::to_string(out.decisions) + " decisions in " +
                       std::to_string(outcome.turns) + " turns");
    }
    // In a crashed race only the fields above are read for a slot. Arrival, invalid answers and
    // the slot's own fault keep their defaults, and no places are collected.
    if (outcome.crash) continue;
    out.arrived = s.At("arrived").Bool();
    if (out.arrived) {
      out.turn = Within(s.At("turn"), 1, outcome.turns, slot + "'s arrival turn");
      out.order = static_cast<std::uint8_t>(Within(s.At("order"), 1, SlotCount, slot + "'s place"));
      // Place 3 sets bit 2. After the loop, adding 1 to the mask exposes a gap: places 1, 2 and 3
      // give 111, which shares no bit with 1000, while places 1 and 3 give 101, which shares a bit
      // with 110. No arrivals give 0 and pass.
      const unsigned place = 1u << (out.order - 1);
      if (places & place)
        throw TJsonError(slot + "'s place " + std::to_string(out.order) + " is taken twice");
      places |= place;
    }
    // Invalid answers are at most the decisions, and those at most the turns, a 32-bit number, so
    // the narrowing below is exact.
    const std::uint64_t invalid = s.At("invalid").UInt();
    if (invalid > out.decisions)
      throw TJsonError(slot + " has more invalid answers than decisions");
    out.invalid = static_cast<std::uint32_t>(invalid);
    if (const TJson& fault = s.At("fault"); !fault.IsNull()) {
      if (out.arrived) throw TJsonError(slot + " arrived and was retired");
      out.fault = FaultOf(fault, static_cast<int>(i + 1), outcome.turns);
    }
  }
  // Places are given 1, 2, 3 ... as the ants arrive.
  if ((places & (places + 1)) != 0) throw TJsonError("the places of the arrivals have a gap");
  return outcome;
}

namespace {

// Being noreturn, it can end a function that must return a value, as in the catch of Parse.
[[noreturn]] void Refuse(const std::string& text) {
  throw TUsageError(text);
}

// How a run names the maze of race `race`.
std::string MazeLabel(const TRunHeader& header, std::uint64_t race) {
  // Race numbers start at 1, and a rotated maze takes six in a row. The files come first, then the
  // generated mazes by rising seed. With rotation, two files and first seed 100, race 13 is maze
  // index 12 / 6 = 2, the generated maze of seed 100.
  const std::uint64_t maze = (race - 1) / (header.rotate ? SlotCount : 1);
  if (maze < header.files.size()) return TMazeSource::Loaded(header.files[maze].label, {}).Label();
  return TMazeSource::Generated(header.seed.value_or(0) + (maze - header.files.size()),
                                header.density)
      .Label();
}

}  // namespace

// Reads the header and steps to the first race, so a finished object already has both. A file with
// a header and no races is accepted; its Race() is then empty.
TResultFile::TResultFile(std::string name, TRead read)
    : name_(std::move(name)), lines_(std::move(read)) {
  std::string line;
  if (!ReadLine(line)) Refuse(name_ + " is empty: it holds no races of a JSON run");
  const TJson first = Parse(line);
  // Find is asked only of an object, so a first line holding a number or a list gets the same
  // refusal as an object without "run".
  const TJson* run = first.Kind() == TJson::TKind::Object ? first.Find("run") : nullptr;
  if (!run) Refuse(name_ + " does not start as skitterun-race --format json output does");
  try {
    header_ = TRunHeader::FromJson(*run);
  } catch (const TJsonError& e) {
    RefuseLine(e.what());
  }
  Next();
}

std::unique_ptr<TResultFile> TResultFile::Open(const std::string& name) {
  return std::make_unique<TResultFile>(name, OpenResultRead(name));
}

// Returns a function that fills a buffer and gives the number of bytes, 0 at the end. The
// descriptor is held by a shared pointer, so it lives as long as any copy of that function.
TLineReader::TRead OpenResultRead(const std::string& name) {
  // Not OpenRegularFile: a pipe (`--merge <(zcat shard.gz)`) is read too. Opened without waiting,
  // a FIFO nobody writes reads as empty at once instead of hanging the merge.
  auto fd =
      std::make_shared<TFd>(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (!fd->valid() || ::fstat(fd->get(), &status) != 0)
    throw TFileError("Cannot read \"" + name + "\": " + std::strerror(errno));
  // Opening a directory for reading succeeds, so it has to be caught here; the message is the one
  // a read of it would give.
  if (S_ISDIR(status.st_mode))
    throw TFileError("Cannot read \"" + name + "\": " + std::strerror(EISDIR));
  if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode))
    throw TFileError("Cannot read \"" + name + "\": it is " +
                     std::string(FileKind(status.st_mode)) + ", not a file of results");
  return [fd, name](char* into, std::size_t most) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(fd->get(), into, most);
      if (got >= 0) return static_cast<std::size_t>(got);
      // A pipe that has a writer but no data yet gives EAGAIN, because it was opened without
      // waiting. Polling with no time limit waits for data or for the writer to close, and then
      // the read is tried again.
      if (errno == EAGAIN) {
        pollfd wait{fd->get(), POLLIN, 0};
        if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
      } else if (errno == EINTR) {
        continue;
      }
      throw TFileError("Cannot read \"" + name + "\": " + std::strerror(errno));
    }
  };
}

// Serves a text through the same reading interface as a file. The bytes and the position are
// shared, so copies of the function go on from one place, and at the end it gives 0 as read()
// does.
std::unique_ptr<TResultFile> TResultFile::FromText(std::string name, std::string text) {
  auto bytes = std::make_shared<std::string>(std::move(text));
  auto at = std::make_shared<std::size_t>(0);
  return std::make_unique<TResultFile>(std::move(name), [bytes, at](char* into, std::size_t most) {
    const std::size_t n = std::min(most, bytes->size() - *at);
    bytes->copy(into, n, *at);
    *at += n;
    return n;
  });
}

// Returns false only at the end of the input. The line is counted before its length is judged, so
// a refusal names the line that is too long.
bool TResultFile::ReadLine(std::string& line) {
  std::string_view got;
  const TLineReader::TLine read = lines_.Next(got, MostResultLine);
  if (read == TLineReader::TLine::End) return false;
  ++number_;
  if (read == TLineReader::TLine::Long) {
    RefuseLine("longer than " + std::to_string(MostResultLine >> 20) +
               " MiB: no line of a run's results is");
  }
  line.assign(got);
  return true;
}

void TResultFile::RefuseLine(const std::string& why) const {
  Refuse(name_ + " line " + std::to_string(number_) + ": " + why);
}

TJson TResultFile::Parse(const std::string& line) const {
  try {
    return ParseJson(line);
  } catch (const TJsonError& e) {
    Refuse(name_ + " line " + std::to_string(number_) + " is no JSON: " + e.what());
  }
}

// Holds a race against the header and the race before it. Rising numbers are what let MergeResults
// look at just the current race of each file.
void TResultFile::CheckRace(const TJson& value, const TRaceOutcome& outcome) const {
  const std::string race = "race " + std::to_string(outcome.race);
  if (outcome.race <= last_) RefuseLine(race + " out of order");
  if (outcome.race > header_.races) RefuseLine(race + " past the run's last");
  // Shard K of N holds every Nth race from K on. Shard 2/3 has races 2, 5, 8: for race 5, (5 - 1)
  // % 3 is 1, which is K - 1.
  if (header_.shard && (outcome.race - 1) % header_.shard->second != header_.shard->first - 1) {
    RefuseLine(race + " is not in shard " + std::to_string(header_.shard->first) + "/" +
               std::to_string(header_.shard->second));
  }
  if (!header_.rotate && outcome.rotation != 0)
    RefuseLine(race + " is rotated in a run without --rotate");
  // The rotation follows from the race number: race 8 must have (8 - 1) % 6 = 1.
  if (header_.rotate && outcome.rotation != (outcome.race - 1) % SlotCount) {
    RefuseLine(race + " has rotation " + std::to_string(outcome.rotation) + ", not " +
               std::to_string((outcome.race - 1) % SlotCount));
  }
  if (outcome.turns > header_.maxTurns) {
    RefuseLine(race + " has " + std::to_string(outcome.turns) + " turns, past --max-turns " +
               std::to_string(header_.maxTurns));
  }
  if (const std::string maze = MazeLabel(header_, outcome.race); value.At("maze").String() != maze)
    RefuseLine(race + " is not of the run's maze " + JsonString(maze));
}

// Compares the summary with races_, which Next() has counted up to that line, so it can run only
// when the summary is reached. A missing key throws TJsonError, which Next() turns into a refusal
// with the line number.
void TResultFile::CheckSummary() const {
  if (const std::uint64_t races = summary_->At("races").UInt(); races != races_) {
    RefuseLine("its summary counts " + std::to_string(races) + " races, not the " +
               std::to_string(races_) + " above it");
  }
}

// Steps to the next race, leaving Race() empty at the end of the file, which the merge takes as
// the file being used up. The old race is dropped first, so references to it end here.
void TResultFile::Next() {
  race_.reset();
  std::string line;
  while (ReadLine(line)) {
    // Blank lines are passed over, even after the summary, but ReadLine has counted them, so line
    // numbers in messages stay right.
    if (line.empty()) continue;
    if (summary_) RefuseLine("a line after the summary");
    const TJson value = Parse(line);
    try {
      if (value.Kind() == TJson::TKind::Object && value.Find("summary")) {
        // Reading goes on after the summary instead of returning, so that anything but blank lines
        // behind it is refused.
        summary_ = value.At("summary");
        CheckSummary();
        continue;
      }
      TRaceOutcome outcome = OutcomeFromJson(value);
      CheckRace(value, outcome);
      last_ = outcome.race;
      ++races_;
      // The line's own text is kept beside the parsed race, because the result writer is given
      // both.
      race_.emplace(std::move(outcome), std::move(line));
      return;
    } catch (const TJsonError& e) {
      RefuseLine(e.what());
    }
  }
}

// Opens all the files before merging, so a bad header or first race in any of them is refused
// before there is output.
int MergeResults(const std::vector<std::string>& names, TOutputFormat format, TOutputStream& out,
                 const TMergeReport& report) {
  std::vector<std::unique_ptr<TResultFile>> files;
  for (const std::string& name : names) files.push_back(TResultFile::Open(name));
  return MergeResults(std::move(files), format, out, report);
}

// Merges files whose races each rise in number. The order of the steps matters: headers are
// compared before the writer is made, races are all read before the summaries are used, and the
// timings are added before the writer finishes. An empty list of files throws TRangeError.
int MergeResults(std::vector<std::unique_ptr<TResultFile>> files, TOutputFormat format,
                 TOutputStream& out, const TMergeReport& report) {
  // Opened before the first line is read, so that a page that cannot be written stops the merge
  // before it says anything.
  std::optional<TReplacedFile> page;
  if (!report.report.empty())
    page.emplace(report.report, "\"" + report.report + "\"", TReplacedFile::WriteInto);
  TReportPicks picks(std::nullopt);
  if (files.empty()) throw TRangeError("Range check error: a merge needs a file");
  for (const auto& file : files) {
    if (const auto mismatch = files.front()->Header().Mismatch(file->Header())) {
      Refuse(file->Name() + " is not of the run " + files.front()->Name() + " is: " + *mismatch);
    }
  }
  // The merged run takes its facts from the first header, without the shard, since the result is
  // no longer one piece.
  TRunHeader header = files.front()->Header();
  header.shard.reset();

  // The number of races on each maze, used to get from a race number to its maze.
  const std::uint64_t rounds = header.rotate ? SlotCount : 1;
  TMazeSetStats loaded;
  loaded.key = "files";
  loaded.title = FilesTitle(header.files.size(), header.rotate);
  loaded.rotated = header.rotate;
  TMazeSetStats generated;
  generated.key = "generated";
  generated.rotated = header.rotate;
  if (header.generate > 0) {
    generated.title =
        GeneratedTitle(header.generate, header.density, header.seed.value_or(0), header.rotate);
  }
  TCrashLog crashes;
  const auto writer = MakeResultWriter(format, out, header.Line());
  std::uint64_t races = 0;
  for (;;) {
    // Finds the file with the lowest current race: of files standing at 4, 2 and 3, the second is
    // taken. Because the numbers rise within a file, that race is the lowest one left. A race held
    // by two files is current in both by the time it is lowest, so it cannot slip through.
    TResultFile* next = nullptr;
    for (const auto& file : files) {
      if (!file->Race()) continue;
      if (next && next->Race()->first.race == file->Race()->first.race) {
        Refuse("race " + std::to_string(file->Race()->first.race) + " is in both " + next->Name() +
               " and " + file->Name());
      }
      if (!next || file->Race()->first.race < next->Race()->first.race) next = file.get();
    }
    if (!next) break;
    // Both names refer to the race the file holds now, which Next() replaces. All uses must come
    // before that call at the end of the loop.
    const auto& [outcome, line] = *next->Race();
    const std::uint64_t maze = (outcome.race - 1) / rounds;
    const bool isFile = maze < header.files.size();
    const TMazeSource source =
        isFile ? TMazeSource::Loaded(header.files[maze].label, {})
               : TMazeSource::Generated(header.seed.value_or(0) + (maze - header.files.size()),
                                        header.density);
    (isFile ? loaded : generated).Add(outcome);
    crashes.Add(outcome, source.Label());
    if (page) picks.Add(outcome, source.Label());
    writer->Race(outcome, source, line);
    ++races;
    next->Next();
  }

  TRunFacts facts;
  // The races found are counted apart from those planned, so merging only some shards is allowed
  // and both numbers reach the summary.
  facts.races = races;
  facts.planned = header.races;
  facts.merged = files.size();
  facts.jobs = 0;
  facts.brains = header.brains;
  facts.maxTurns = header.maxTurns;
  facts.rotated = header.rotate;
  if (header.generate > 0) facts.firstSeed = header.seed;
  for (const auto& file : files) {
    // A file without a summary line still counts with its races but adds no time, jobs or timings.
    const auto& summary = file->Summary();
    if (!summary) continue;
    try {
      // Times are added over the files, not compared for the longest: 2500000 microseconds add 2.5
      // seconds.
      facts.seconds += static_cast<double>(summary->At("microseconds").UInt()) / 1e6;
      const std::uint64_t jobs = summary->At("jobs").UInt();
      // Checked before the cast, which would otherwise turn a count past 32 bits into a wrong one.
      // The sum over the files is checked separately.
      if (jobs > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw TJsonError("no such number of jobs");
      facts.jobs = CheckedAdd(facts.jobs, static_cast<std::int32_t>(jobs));
      const TJson& timing = summary->At("timing");
      for (TMazeSetStats* set : {&loaded, &generated}) {
        // Timings are stored under the set's key, "files" or "generated". A run without one of
        // these sets may leave its key out.
        const TJson* times = timing.Find(set->key);
        if (!times) continue;
        if (times->Items().size() != SlotCount) throw TJsonError("timing for six brains");
        for (std::size_t i = 0; i < SlotCount; ++i) {
          const auto& pair = times->Items()[i].Items();
          if (pair.size() != 2) throw TJsonError("timing is a count and nanoseconds");
          // The race lines do not carry these timings, so each file's count and nanoseconds are
          // added to the brain's totals here.
          set->bySlot[i].AddTiming(pair[0].UInt(), pair[1].UInt());
        }
      }
    } catch (const TJsonError& e) {
      Refuse(file->Name() + ": its summary line: " + e.what());
    } catch (const TOverflowError&) {
      Refuse(file->Name() + ": its summary line: numbers past what the files' races add up to");
    }
  }
  // Only the kinds of maze the run has are reported, files before generated ones. The pointers
  // refer to the locals above.
  std::vector<const TMazeSetStats*> sets;
  if (!header.files.empty()) sets.push_back(&loaded);
  if (header.generate > 0) sets.push_back(&generated);
  writer->Finish(facts, sets, crashes);
  out.Flush();
  if (page) {
    // Only the first line of the summary is passed to the page. Without a line break, find gives
    // npos and the whole text is taken.
    const std::string summary = TextSummary(facts, sets, crashes);
    const std::string html = ReportPage(
        {report.command, ProgramVersion, UtcNow(), summary.substr(0, summary.find('\n'))}, facts,
        sets, crashes, picks.Races(), picks.Rule());
    WriteWhole(*page, "\"" + report.report + "\"", html);
  }
  return 0;
}

}  // namespace skitterun
