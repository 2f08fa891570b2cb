#include "merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

#include "maze/errors.h"
#include "maze/maze_generator.h"
#include "options.h"
#include "race/brain_library.h"
#include "race_job.h"
#include "statistics.h"

namespace skitterun {

std::string Fingerprint(std::string_view bytes) {
  // FNV-1a, 64 bits: enough to tell two lineups or mazes apart, which is all it is for.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  constexpr std::string_view Digits = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = Digits[hash & 15];
  return text;
}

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

TRunHeader TRunHeader::FromJson(const TJson& run) {
  TRunHeader header;
  header.version = run.At("version").String();
  header.races = run.At("races").UInt();
  if (const TJson& shard = run.At("shard"); !shard.IsNull()) {
    if (shard.Items().size() != 2) throw TJsonError("a shard is K and N");
    header.shard.emplace(shard.Items()[0].UInt(), shard.Items()[1].UInt());
  }
  const auto& lineup = run.At("lineup").Items();
  if (lineup.size() != SlotCount) throw TJsonError("a lineup has six slots");
  for (std::size_t i = 0; i < SlotCount; ++i) header.lineup[i] = lineup[i].String();
  for (const TJson& file : run.At("mazes").Items())
    header.files.push_back({file.At("file").String(), file.At("fingerprint").String()});
  header.generate = run.At("generate").UInt();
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
  header.brains = run.At("brains").String();
  return header;
}

std::optional<std::string> TRunHeader::Mismatch(const TRunHeader& other) const {
  const auto differs = [](const std::string& what, const auto& mine, const auto& theirs) {
    return what + " differs (" + theirs + ", not " + mine + ")";
  };
  if (other.version != version) return differs("its version", version, other.version);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    if (other.lineup[static_cast<std::size_t>(slot - 1)] !=
        lineup[static_cast<std::size_t>(slot - 1)])
      return "its brain in slot " + std::to_string(slot) + " (" + BrainFileName(slot) +
             ") is another";
  }
  if (other.files.size() != files.size())
    return differs("its number of maze files", std::to_string(files.size()),
                   std::to_string(other.files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (other.files[i].fingerprint != files[i].fingerprint)
      return "its maze file " + std::to_string(i + 1) + " (" + other.files[i].label +
             ") is another maze";
  }
  if (other.generate != generate)
    return differs("its --generate", std::to_string(generate), std::to_string(other.generate));
  if (other.density != density)
    return differs("its --density", std::to_string(density), std::to_string(other.density));
  if (other.seed != seed) {
    return differs("its first seed", seed ? std::to_string(*seed) : "none",
                   other.seed ? std::to_string(*other.seed) : "none");
  }
  if (other.maxTurns != maxTurns)
    return differs("its --max-turns", std::to_string(maxTurns), std::to_string(other.maxTurns));
  if (other.rotate != rotate)
    return std::string(rotate ? "it was not raced with --rotate" : "it was raced with --rotate");
  if (other.decisionLimitUs != decisionLimitUs) {
    return differs("its --decision-limit",
                   FormatSeconds(std::chrono::microseconds(decisionLimitUs)),
                   FormatSeconds(std::chrono::microseconds(other.decisionLimitUs)));
  }
  if (other.timeLimitUs != timeLimitUs) {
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

TBrainEntry EntryOf(const TJson& entry) {
  if (entry.IsNull()) return TBrainEntry::None;
  for (const TBrainEntry e :
       {TBrainEntry::Reset, TBrainEntry::YouAreFacingAWall, TBrainEntry::YouAreNotFacingAWall}) {
    if (entry.String() == EntryName(e)) return e;
  }
  throw TJsonError("no entry point " + entry.String());
}

TFault FaultOf(const TJson& fault, int slot) {
  TFault f;
  f.slot = slot;
  f.entry = EntryOf(fault.At("entry"));
  if (f.entry == TBrainEntry::None) f.slot = 0;
  f.turn = static_cast<std::int32_t>(fault.At("turn").Int());
  // No way of failing has a colon in its words: what follows one is the detail.
  const std::string& reason = fault.At("reason").String();
  const std::size_t colon = reason.find(": ");
  f.how = reason.substr(0, colon);
  if (colon != reason.npos) f.detail = reason.substr(colon + 2);
  return f;
}

std::int32_t Int32(const TJson& value) {
  const std::int64_t n = value.Int();
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    throw TJsonError("a number out of range");
  return static_cast<std::int32_t>(n);
}

}  // namespace

TRaceOutcome OutcomeFromJson(const TJson& race) {
  TRaceOutcome outcome;
  outcome.race = race.At("race").UInt();
  outcome.turns = Int32(race.At("turns"));
  const std::int64_t rotation = race.At("rotation").Int();
  if (rotation < 0 || rotation >= SlotCount) throw TJsonError("no such rotation");
  outcome.rotation = static_cast<std::uint8_t>(rotation);
  outcome.timeUp = race.At("timeUp").Bool();
  if (const TJson& crash = race.At("crash"); !crash.IsNull()) {
    const TJson& slot = crash.At("slot");
    outcome.crash = FaultOf(crash, slot.IsNull() ? 0 : Int32(slot));
  }
  const auto& slots = race.At("slots").Items();
  if (slots.size() != SlotCount) throw TJsonError("a race has six slots");
  for (std::size_t i = 0; i < SlotCount; ++i) {
    const TJson& s = slots[i];
    TSlotOutcome& out = outcome.bySlot[i];
    out.name = s.At("name").String();
    if (const TJson& fewest = s.At("fewest"); !fewest.IsNull()) out.fewestAdvances = Int32(fewest);
    if (const TJson& start = s.At("start"); !start.IsNull()) out.start = Int32(start);
    out.decisions = s.At("decisions").UInt();
    if (outcome.crash) continue;
    out.arrived = s.At("arrived").Bool();
    if (out.arrived) {
      out.turn = Int32(s.At("turn"));
      const std::int64_t order = s.At("order").Int();
      if (order < 1 || order > SlotCount) throw TJsonError("no such place");
      out.order = static_cast<std::uint8_t>(order);
    }
    out.invalid = static_cast<std::uint32_t>(s.At("invalid").UInt());
    if (const TJson& fault = s.At("fault"); !fault.IsNull())
      out.fault = FaultOf(fault, static_cast<int>(i + 1));
  }
  return outcome;
}

namespace {

[[noreturn]] void Refuse(const std::string& text) {
  throw TUsageError(text);
}

// One file, line by line: its header, then its races in order, then perhaps its summary.
class TResultFile {
 public:
  explicit TResultFile(std::string name) : name_(std::move(name)), in_(name_, std::ios::binary) {
    if (!in_) throw TFileError("Cannot read \"" + name_ + "\": " + std::strerror(errno));
    std::string line;
    if (!std::getline(in_, line)) Refuse(name_ + " is empty: it holds no races of a JSON run");
    const TJson first = Parse(line);
    number_ = 1;
    const TJson* run = first.Kind() == TJson::TKind::Object ? first.Find("run") : nullptr;
    if (!run) Refuse(name_ + " does not start as skitterun-race --format json output does");
    try {
      header_ = TRunHeader::FromJson(*run);
    } catch (const TJsonError& e) {
      Refuse(name_ + " line 1: " + e.what());
    }
    Next();
  }

  const std::string& Name() const { return name_; }
  const TRunHeader& Header() const { return header_; }
  // The race at hand, with its line as written; none at the end.
  const std::optional<std::pair<TRaceOutcome, std::string>>& Race() const { return race_; }
  const std::optional<TJson>& Summary() const { return summary_; }

  void Next() {
    race_.reset();
    std::string line;
    while (!summary_ && std::getline(in_, line)) {
      ++number_;
      if (line.empty()) continue;
      const TJson value = Parse(line);
      if (value.Kind() == TJson::TKind::Object && value.Find("summary")) {
        summary_ = value.At("summary");
        break;
      }
      try {
        TRaceOutcome outcome = OutcomeFromJson(value);
        if (outcome.race <= last_ || outcome.race > header_.races) {
          Refuse(name_ + " line " + std::to_string(number_) + ": race " +
                 std::to_string(outcome.race) +
                 (outcome.race <= last_ ? " out of order" : " past the run's last"));
        }
        last_ = outcome.race;
        race_.emplace(std::move(outcome), std::move(line));
        return;
      } catch (const TJsonError& e) {
        Refuse(name_ + " line " + std::to_string(number_) + ": " + e.what());
      }
    }
    if (in_.bad()) throw TFileError("Cannot read \"" + name_ + "\": " + std::strerror(errno));
  }

 private:
  TJson Parse(const std::string& line) const {
    try {
      return ParseJson(line);
    } catch (const TJsonError& e) {
      Refuse(name_ + " line " + std::to_string(number_ + 1) + " is no JSON: " + e.what());
    }
  }

  std::string name_;
  std::ifstream in_;
  TRunHeader header_;
  std::uint64_t number_ = 0;  // lines read
  std::uint64_t last_ = 0;
  std::optional<std::pair<TRaceOutcome, std::string>> race_;
  std::optional<TJson> summary_;
};

}  // namespace

int MergeResults(const std::vector<std::string>& names, TOutputFormat format, TOutputStream& out) {
  std::vector<std::unique_ptr<TResultFile>> files;
  for (const std::string& name : names) {
    files.push_back(std::make_unique<TResultFile>(name));
    if (const auto mismatch = files.front()->Header().Mismatch(files.back()->Header())) {
      Refuse(name + " is not of the run " + files.front()->Name() + " is: " + *mismatch);
    }
  }
  TRunHeader header = files.front()->Header();
  header.shard.reset();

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
    const auto& [outcome, line] = *next->Race();
    const std::uint64_t maze = (outcome.race - 1) / rounds;
    const bool isFile = maze < header.files.size();
    const TMazeSource source =
        isFile ? TMazeSource::Loaded(header.files[maze].label, {})
               : TMazeSource::Generated(header.seed.value_or(0) + (maze - header.files.size()),
                                        header.density);
    (isFile ? loaded : generated).Add(outcome);
    crashes.Add(outcome, source.Label());
    writer->Race(outcome, source, line);
    ++races;
    next->Next();
  }

  TRunFacts facts;
  facts.races = races;
  facts.planned = header.races;
  facts.merged = files.size();
  facts.jobs = 0;
  facts.brains = header.brains;
  facts.maxTurns = header.maxTurns;
  facts.rotated = header.rotate;
  if (header.generate > 0) facts.firstSeed = header.seed;
  for (const auto& file : files) {
    const auto& summary = file->Summary();
    if (!summary) continue;
    try {
      facts.seconds += static_cast<double>(summary->At("microseconds").UInt()) / 1e6;
      facts.jobs += static_cast<int>(summary->At("jobs").UInt());
      const TJson& timing = summary->At("timing");
      for (TMazeSetStats* set : {&loaded, &generated}) {
        const TJson* times = timing.Find(set->key);
        if (!times) continue;
        if (times->Items().size() != SlotCount) throw TJsonError("timing for six brains");
        for (std::size_t i = 0; i < SlotCount; ++i) {
          const auto& pair = times->Items()[i].Items();
          if (pair.size() != 2) throw TJsonError("timing is a count and nanoseconds");
          set->bySlot[i].AddTiming(pair[0].UInt(), pair[1].UInt());
        }
      }
    } catch (const TJsonError& e) {
      Refuse(file->Name() + ": its summary line: " + e.what());
    }
  }
  std::vector<const TMazeSetStats*> sets;
  if (!header.files.empty()) sets.push_back(&loaded);
  if (header.generate > 0) sets.push_back(&generated);
  writer->Finish(facts, sets, crashes);
  out.Flush();
  return 0;
}

}  // namespace skitterun
