/*
 * Turns finished races into the output the user asked for: CSV rows, JSON lines or a text summary,
 * and beside these the rows of the trace. MakeResultWriter picks one of three writers; its caller
 * then hands over the races in order and ends with Finish. The CSV and JSON writers put out each
 * race as it comes and hold their first line back until the first Race, or until Finish when there
 * was none. The text writer ignores the races and works from the totals given to Finish. Each
 * writer keeps a reference to its output stream, which must outlive it.
 */
#include "result_writers.h"

#include <array>
#include <charconv>

#include "plugin/brain_library.h"
#include "summary_tables.h"
#include "text_escaping.h"

namespace skitterun {

namespace {

// Indexed by the numeric value of TDirection, so the order here must follow the enum's.
constexpr std::array<std::string_view, 4> HeadingNames{"North", "East", "South", "West"};

}  // namespace

// Adds one row to the end of `out` and leaves what is there, so a race's rows can gather in one
// string. The fields must stay in TraceHeader's order.
void AppendTraceRow(std::string& out, std::uint64_t race, std::int32_t turn, int slot,
                    bool facingWall, std::uint8_t answer, std::int32_t x, std::int32_t y,
                    TDirection heading, std::optional<std::int32_t> fewest) {
  const auto number = [&out](auto value) {
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
    // room and its error code needs no look. It writes no terminating zero, hence the append by
    // end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  };
  number(race);
  out += ',';
  number(turn);
  out += ',';
  number(slot);
  out += facingWall ? ",wall," : ",open,";
  // A digit would read as a byte's number, so only other printable characters stand for
  // themselves.
  if (answer >= 0x20 && answer < 0x7F && !(answer >= '0' && answer <= '9')) {
    const char c = static_cast<char>(answer);
    // Printable answers include the comma and the quote, which would break the row unless they
    // went through CsvField.
    out += CsvField(std::string_view(&c, 1));
  } else {
    out += ByteEscape(answer);
  }
  out += ',';
  number(x);
  out += ',';
  number(y);
  out += ',';
  out += HeadingNames.at(static_cast<std::size_t>(heading));
  out += ',';
  // Without a value the last field stays empty, which keeps it apart from 0, the value once home.
  if (fewest) number(*fewest);
  out += '\n';
}

namespace {

// Writes one row per slot for each race, all rows of a race in a single Write.
class TCsvWriter final : public TResultWriter {
 public:
  explicit TCsvWriter(TOutputStream& out) : out_(out) {}
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze, std::string_view) override {
    // With the first result, so that a run that cannot start leaves standard output empty.
    if (!started_) out_.Write(CsvHeader);
    started_ = true;
    // Appended in place: a run of quick races writes a few million of these fields.
    std::string& rows = rows_;
    // The buffer is a member so that its memory can serve race after race; only its contents go.
    rows.clear();
    const auto number = [&rows](auto value) {
      char digits[24];
      rows.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    number(outcome.race);
    rows += ',';
    rows += CsvField(maze.Label());
    rows += ',';
    // Up to here the row holds what all slots share, such as "7,maze.txt,". Slot 1 uses it where
    // it stands, and the later slots copy these first `prefix` characters.
    const std::size_t prefix = rows.size();
    const std::string crash = outcome.crash ? CsvField(DescribeFault(outcome, *outcome.crash)) : "";
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      if (slot > 1) rows.append(rows, 0, prefix);
      // The slot, its file and its brain's name change only with the rotation or a new name.
      TSlotColumns& columns = slots_[static_cast<std::size_t>(slot - 1)];
      // The test for empty text is needed for the first race: a fresh entry has rotation 0 and no
      // name, which could match a real slot and leave its columns blank.
      if (columns.text.empty() || columns.rotation != outcome.rotation || columns.name != s.name) {
        columns.rotation = outcome.rotation;
        columns.name = s.name;
        columns.text = std::to_string(slot) + ',';
        columns.text += SlotName(RacedBrain(slot, outcome.rotation));
        columns.text += BrainFileSuffix;
        columns.text += ',' + CsvField(s.name);
      }
      rows += columns.text;
      if (outcome.crash) {
        // The first comma ends the name, the next four leave arrived, turn, order and invalid
        // empty, and the text lands in the crash column.
        rows += ",,,,,";
        rows += crash;  // a crashed race has no results
      } else {
        if (s.arrived) {
          rows += ",true,";
          number(s.turn);
          rows += ',';
          number(s.order);
        } else {
          // Turn and order stay empty; the comma added below ends the order field.
          rows += ",false,,";
        }
        rows += ',';
        number(s.invalid);
        rows += ',';
        // A single brain's fault shares the crash column with a crash of the whole race, but
        // stands only in its own slot's row.
        if (s.fault) rows += CsvField(DescribeFault(outcome, *s.fault));
      }
      rows += ',';
      if (s.fewestAdvances) number(*s.fewestAdvances);
      rows += ',';
      if (s.start > 0) number(s.start);
      rows += '\n';
    }
    out_.Write(rows);
  }
  // A run of no races (a shard past the last) is a valid CSV file all the same.
  void Finish(const TRunFacts&, const std::vector<const TMazeSetStats*>&,
              const TCrashLog&) override {
    if (!started_) out_.Write(CsvHeader);
    started_ = true;
  }

 private:
  struct TSlotColumns {
    std::uint8_t rotation = 0;
    std::string name;
    std::string text;  // "3,Red.so,Left Hand"
  };

  TOutputStream& out_;
  bool started_ = false;
  std::string rows_;
  std::array<TSlotColumns, SlotCount> slots_;
};

// One fault as a JSON object. Slot 0 means that no slot is to blame, so the slot and the entry
// become null. `withSlot` is false for a fault nested in a slot's object, which already gives the
// number.
std::string JsonFault(const TRaceOutcome& outcome, const TFault& f, bool withSlot) {
  std::string text = "{";
  if (withSlot) text += "\"slot\":" + (f.slot ? std::to_string(f.slot) : std::string("null")) + ",";
  return text + "\"entry\":" + (f.slot ? JsonString(EntryName(f.entry)) : std::string("null")) +
         ",\"turn\":" + std::to_string(f.turn) + ",\"reason\":" + JsonString(f.Reason()) +
         ",\"text\":" + JsonString(DescribeFault(outcome, f)) + "}";
}

// Writes a line per race between the header and the summary line, each a JSON value of its own.
class TJsonWriter final : public TResultWriter {
 public:
  TJsonWriter(TOutputStream& out, std::string header) : out_(out), header_(std::move(header)) {}
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze, std::string_view given) override {
    // With the first result, so that a run that cannot start leaves standard output empty.
    if (!header_.empty()) out_.Write(header_);
    // An empty header doubles as the mark that it was written, so it goes out at most once; a
    // writer made without one writes none.
    header_.clear();
    if (!given.empty()) {
      // The given line comes without its line break. Nothing is formatted anew, so the outcome
      // goes unused here.
      out_.Write(std::string(given) + "\n");
      return;
    }
    std::string line =
        "{\"race\":" + std::to_string(outcome.race) + ",\"maze\":" + JsonString(maze.Label()) +
        ",\"turns\":" + std::to_string(outcome.turns) +
        ",\"rotation\":" + std::to_string(outcome.rotation) +
        ",\"timeUp\":" + (outcome.timeUp ? "true" : "false") +
        ",\"crash\":" + (outcome.crash ? JsonFault(outcome, *outcome.crash, true) : "null");
    line += ",\"slots\":[";
    for (int slot = 1; slot <= SlotCount; ++slot) {
      const TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
      if (slot > 1) line += ",";
      line += "{\"slot\":" + std::to_string(slot) +
              ",\"brain\":" + JsonString(RacedFileName(slot, outcome.rotation)) +
              ",\"name\":" + JsonString(s.name);
      // Null rather than false or 0, since a crashed race has no results; the keys stay the same
      // for every race.
      if (outcome.crash) {
        line += ",\"arrived\":null,\"turn\":null,\"order\":null,\"invalid\":null,\"fault\":null";
      } else {
        line += std::string(",\"arrived\":") + (s.arrived ? "true" : "false") +
                ",\"turn\":" + (s.arrived ? std::to_string(s.turn) : "null") +
                ",\"order\":" + (s.arrived ? std::to_string(s.order) : "null") +
                ",\"invalid\":" + std::to_string(s.invalid) +
                ",\"fault\":" + (s.fault ? JsonFault(outcome, *s.fault, false) : "null");
      }
      line += ",\"fewest\":" +
              (s.fewestAdvances ? std::to_string(*s.fewestAdvances) : std::string("null")) +
              ",\"start\":" + (s.start > 0 ? std::to_string(s.start) : std::string("null")) +
              ",\"decisions\":" + std::to_string(s.decisions) + "}";
    }
    out_.Write(line + "]}\n");
  }
  // What the race lines leave out because it differs from run to run: the time taken, and each
  // brain's timed sample, which a merge needs for its summary.
  void Finish(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
              const TCrashLog&) override {
    // A run of no races (a shard past the last) still says what run it is of.
    if (!header_.empty()) out_.Write(header_);
    header_.clear();
    // The time is cut to whole microseconds: 1.5 s gives 1500000.
    std::string line =
        "{\"summary\":{\"races\":" + std::to_string(facts.races) +
        ",\"microseconds\":" + std::to_string(static_cast<std::uint64_t>(facts.seconds * 1e6)) +
        ",\"jobs\":" + std::to_string(facts.jobs) + ",\"timing\":{";
    for (std::size_t i = 0; i < sets.size(); ++i) {
      // Yields "files":[[decisions,nanoseconds],...], one pair per slot index. The key goes in as
      // it is, so it must need no JSON escaping.
      line += (i ? ",\"" : "\"") + sets[i]->key + "\":[";
      for (std::size_t b = 0; b < SlotCount; ++b) {
        line += std::string(b ? "," : "") + "[" +
                std::to_string(sets[i]->bySlot[b].TimedDecisions()) + "," +
                std::to_string(sets[i]->bySlot[b].TimedNanoseconds()) + "]";
      }
      line += "]";
    }
    // Closes the timing, the summary and the line's own object.
    out_.Write(line + "}}}\n");
  }

 private:
  TOutputStream& out_;
  std::string header_;
};

// Needs nothing from the single races, because the sets passed to Finish already hold their
// totals.
class TTextWriter final : public TResultWriter {
 public:
  explicit TTextWriter(TOutputStream& out) : out_(out) {}
  void Race(const TRaceOutcome&, const TMazeSource&, std::string_view) override {}
  void Finish(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
              const TCrashLog& crashes) override {
    out_.Write(TextSummary(facts, sets, crashes));
  }

 private:
  TOutputStream& out_;
};

}  // namespace

// `header` matters to the JSON format alone. Text leaves the switch and shares the last return, so
// every path yields a writer.
std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, TOutputStream& out,
                                                std::string header) {
  switch (format) {
    case TOutputFormat::Csv:
      return std::make_unique<TCsvWriter>(out);
    case TOutputFormat::Json:
      return std::make_unique<TJsonWriter>(out, std::move(header));
    case TOutputFormat::Text:
      break;
  }
  return std::make_unique<TTextWriter>(out);
}

}  // namespace skitterun
