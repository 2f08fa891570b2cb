/*
 * Runs one race from a TRaceJob to a TRaceOutcome and converts both to and from bytes. RunRaceJob
 * builds the maze and wraps each brain in a TWatchedBrain, which passes its calls through one
 * TRaceMonitor. The monitor fills the outcome and keeps the running brain call and the turn in
 * TWorkerStatus. A brain that throws leaves its call marked there, and CrashAt turns the mark into
 * a slot and an entry. LostRaceOutcome does the same from a TJobFailure when the race itself
 * returned no outcome.
 */
#include "race_job.h"

#include <charconv>
#include <filesystem>
#include <vector>

#include "maze/errors.h"
#include "maze/master_solver.h"
#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "race/brain_library.h"
#include "wire.h"

namespace skitterun {

namespace {

// Indexed by the numeric value of an ant's Direction, so the order must match it.
constexpr std::array<std::string_view, 4> HeadingNames{"North", "East", "South", "West"};

// Sees every call of one slot's brain on its way through.
class TRaceMonitor;
class TWatchedBrain final : public TBrain {
 public:
  // The cast is done once here and not per question; it gives null for another kind of brain,
  // which is then called through brain_. Brain and monitor are held by reference and must outlive
  // this object.
  TWatchedBrain(TBrain& brain, TRaceMonitor& monitor, int slot)
      : brain_(brain),
        library_(dynamic_cast<TLibraryBrain*>(&brain)),
        monitor_(monitor),
        slot_(slot) {}
  std::string Reset() override;
  std::uint8_t YouAreFacingAWall() override;
  std::uint8_t YouAreNotFacingAWall() override;

 private:
  TBrain& brain_;
  // The same brain when it is a library (final, so called without a second virtual dispatch).
  TLibraryBrain* library_;
  TRaceMonitor& monitor_;
  int slot_;
};

// The runner's view of a race: the window it talks to (names, and invalid answers counted instead
// of shown), the observer of its turns, decisions and arrivals, and the watch on its brain calls.
class TRaceMonitor final : public TRaceObserver, public TRaceWindow {
 public:
  // The | 1 keeps the random state from being zero, which NextGap's shifts could never leave.
  // Seeding from the race number makes the choice of timed decisions repeatable.
  TRaceMonitor(const TRaceJob& job, TWorkerStatus& status, TRaceOutcome& outcome)
      : job_(job),
        status_(status),
        outcome_(outcome),
        random_(static_cast<std::uint32_t>(job.race) | 1u) {
    for (std::uint32_t& left : untilTimed_) left = NextGap();
    // What reading the clock twice costs by itself is not the brain's.
    clockCost_ = std::chrono::nanoseconds::max();
    // The smallest of 16 tries is kept, because an interruption can only make a reading longer.
    for (int i = 0; i < 16; ++i) {
      const auto start = std::chrono::steady_clock::now();
      clockCost_ =
          std::min(clockCost_, std::chrono::nanoseconds(std::chrono::steady_clock::now() - start));
    }
  }

  std::int32_t Turn() const { return turn_; }

  // If the brain throws, the second store is skipped on purpose: the mark left in activity tells
  // RunRaceJob which call failed.
  std::string Reset(int slot, TBrain& brain) {
    status_.activity.store(ActivityCode(slot, TBrainEntry::Reset), std::memory_order_relaxed);
    std::string name = brain.Reset();
    status_.activity.store(0, std::memory_order_relaxed);
    return name;
  }

  // Passes one question to a brain, marking the call as Reset does, so a throw leaves the mark
  // standing. The slot's countdown picks the decisions to time: a gap of 1 times the very next
  // one, and a new gap is drawn after each timing. The others avoid the cost of reading the clock.
  template <typename TQuestion>
  std::uint8_t Ask(int slot, TBrainEntry entry, TQuestion question) {
    status_.activity.store(ActivityCode(slot, entry), std::memory_order_relaxed);
    calledSlot_ = slot;
    const auto i = static_cast<std::size_t>(slot - 1);
    TSlotOutcome& out = outcome_.bySlot[i];
    ++out.decisions;
    std::uint8_t answer;
    if (--untilTimed_[i] != 0) [[likely]] {
      answer = question();
    } else {
      const auto start = std::chrono::steady_clock::now();
      answer = question();
      const auto took = std::chrono::nanoseconds(std::chrono::steady_clock::now() - start);
      // Clamped at zero: a call of 40 ns with a clock cost of 50 ns would otherwise become a huge
      // unsigned number.
      out.timedNanoseconds += static_cast<std::uint64_t>(std::max(took - clockCost_, {}).count());
      ++out.timedDecisions;
      untilTimed_[i] = NextGap();
    }
    status_.activity.store(0, std::memory_order_relaxed);
    return answer;
  }

  void OnTurn() override {
    // Stays 0 until the first turn, which TRaceCrash::Describe reports as the placement.
    ++turn_;
    status_.step.store(turn_, std::memory_order_relaxed);
  }
  bool WantsDecisions() const override { return job_.keepAnswers || job_.trace; }
  void OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) override {
    if (job_.keepAnswers)
      outcome_.bySlot[static_cast<std::size_t>(slot - 1)].answers += static_cast<char>(answer);
    if (job_.trace) TraceRow(slot, facingWall, answer, ant);
  }
  void OnArrival(int slot) override {
    TSlotOutcome& out = outcome_.bySlot[static_cast<std::size_t>(slot - 1)];
    out.arrived = true;
    out.turn = turn_;
    out.order = ++arrivals_;
  }

  // There is no window to update, so the calls that only change its controls do nothing.
  void SetEnabled(TControl, bool) override {}
  void SetBrainName(int slot, const std::string& name) override {
    outcome_.bySlot[static_cast<std::size_t>(slot - 1)].name = name;
  }
  void SetCallCount(const std::string&) override {}
  void SetPlacementTimer(bool) override {}
  void StopTurnTimer() override {}
  // Shown right after the answer of the slot it is about.
  void ShowMessage(const std::string&) override {
    // Charged to the slot that Ask served last. calledSlot_ starts at 1, so the index is valid
    // even before the first question.
    ++outcome_.bySlot[static_cast<std::size_t>(calledSlot_ - 1)].invalid;
  }

 private:
  // Gaps of 1 to 128 decisions, at random so that no brain's rhythm lines up with them.
  std::uint32_t NextGap() {
    // The low seven bits give 0 to 127, and adding 1 rules out a gap of 0, which the countdown in
    // Ask would wrap to 2^32 - 1 before testing it.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return 1 + (random_ & 127);
  }

  // Appends one CSV row: race, turn, slot, wall or open, answer, x, y, heading. The text gathers
  // in the outcome and travels with it.
  void TraceRow(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) {
    std::string& out = outcome_.trace;
    const auto number = [&out](auto value) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      out.append(digits, end);
    };
    number(job_.race);
    out += ',';
    number(turn_);
    out += ',';
    number(slot);
    out += facingWall ? ",wall," : ",open,";
    // A quote as a CSV field takes four: the outer pair and the doubled quote between them.
    if (answer == '"') {
      out += "\"\"\"\"";
    } else if (answer == ',' || answer == ' ') {
      (out += '"') += static_cast<char>(answer);
      out += '"';
    } else if (answer > 0x20 && answer < 0x7F) {
      out += static_cast<char>(answer);
    } else {
      // Other bytes appear as their decimal value, so a line feed gives 10 and cannot break the
      // row.
      number(static_cast<int>(answer));
    }
    out += ',';
    number(ant.X);
    out += ',';
    number(ant.Y);
    out += ',';
    out += HeadingNames.at(static_cast<std::size_t>(ant.Direction));
    out += '\n';
  }

  const TRaceJob& job_;
  TWorkerStatus& status_;
  TRaceOutcome& outcome_;
  std::int32_t turn_ = 0;
  std::uint8_t arrivals_ = 0;
  int calledSlot_ = 1;
  std::uint32_t random_;
  std::array<std::uint32_t, SlotCount> untilTimed_{};
  std::chrono::nanoseconds clockCost_;
};

std::string TWatchedBrain::Reset() {
  return monitor_.Reset(slot_, brain_);
}

std::uint8_t TWatchedBrain::YouAreFacingAWall() {
  return monitor_.Ask(slot_, TBrainEntry::YouAreFacingAWall, [this] {
    return library_ ? library_->YouAreFacingAWall() : brain_.YouAreFacingAWall();
  });
}

std::uint8_t TWatchedBrain::YouAreNotFacingAWall() {
  return monitor_.Ask(slot_, TBrainEntry::YouAreNotFacingAWall, [this] {
    return library_ ? library_->YouAreNotFacingAWall() : brain_.YouAreNotFacingAWall();
  });
}

}  // namespace

// A set seed is what marks a source as generated: Label, SavedName, Build and the wire format all
// branch on it.
TMazeSource TMazeSource::Generated(std::uint64_t seed, std::int8_t density) {
  TMazeSource source;
  source.seed = seed;
  source.density = density;
  return source;
}

TMazeSource TMazeSource::Loaded(std::string file, const TWallGrid& grid) {
  TMazeSource source;
  source.file = std::move(file);
  source.grid = grid;
  return source;
}

std::string TMazeSource::Label() const {
  return seed ? "seed:" + std::to_string(*seed) : file;
}

std::string TMazeSource::SavedName() const {
  return seed ? "seed-" + std::to_string(*seed) + ".MAZ"
              : std::filesystem::path(file).filename().string();
}

void TMazeSource::Build(TMaze& maze, TRandom& random) const {
  if (seed) {
    GenerateMaze(maze, random, DensityLevel(density).walls, *seed);
  } else {
    maze.Replace(grid);
  }
}

std::string_view EntryName(TBrainEntry entry) {
  switch (entry) {
    case TBrainEntry::Reset:
      return "Reset";
    case TBrainEntry::YouAreFacingAWall:
      return "YouAreFacingAWall";
    case TBrainEntry::YouAreNotFacingAWall:
      return "YouAreNotFacingAWall";
    case TBrainEntry::None:
      break;
  }
  return "";
}

std::string TRaceCrash::Describe() const {
  // Turn 0 means that OnTurn has not been called yet.
  const std::string when = turn > 0 ? " at turn " + std::to_string(turn) : " during the placement";
  if (slot == 0) return "the race " + reason + " outside any brain call" + when;
  return "slot " + std::to_string(slot) + " (" + std::string(SlotName(slot)) + ") " + reason +
         " in " + std::string(EntryName(entry)) + when;
}

// Packs slot and entry into one number that a single atomic store can publish. Entry values must
// stay below 4: slot 3 with entry 2 gives 14, and CrashAt gets back 14 / 4 = 3 and 14 % 4 = 2. A
// real slot gives at least 4, which leaves 0 free for "no call".
std::uint32_t ActivityCode(int slot, TBrainEntry entry) {
  return static_cast<std::uint32_t>(slot) * 4 + static_cast<std::uint32_t>(entry);
}

TRaceCrash CrashAt(std::uint32_t activity, std::int32_t turn, std::string reason) {
  TRaceCrash crash;
  const std::uint32_t slot = activity / 4;
  const auto entry = static_cast<TBrainEntry>(activity % 4);
  // The status lives in memory a brain could scribble on: trust only what makes sense.
  if (slot >= 1 && slot <= SlotCount && entry != TBrainEntry::None) {
    crash.slot = static_cast<int>(slot);
    crash.entry = entry;
  }
  crash.turn = std::max(turn, 0);
  crash.reason = std::move(reason);
  return crash;
}

TRaceOutcome RunRaceJob(const TRaceJob& job, const TBrains& brains, TWorkerStatus& status) {
  TRandom random;
  TMaze maze;
  job.maze.Build(maze, random);
  if (!job.saveDir.empty()) {
    // Saved before any brain runs, so the maze is on disk even if the race crashes.
    SaveMaze(maze, (std::filesystem::path(job.saveDir) / job.maze.SavedName()).string());
  }

  TRaceOutcome outcome;
  outcome.race = job.race;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    // The slots start side by side: slot 1 at StartX, slot 6 five blocks further along.
    outcome.bySlot[static_cast<std::size_t>(slot - 1)].fewestAdvances =
        FewestAdvances(maze, CheckedAdd(maze.StartX(), slot - 1), maze.StartY());
  }
  TRaceMonitor monitor(job, status, outcome);
  std::vector<TWatchedBrain> watched;
  // pointers keeps addresses of the elements, which a growing vector would move; the reserved room
  // prevents that.
  watched.reserve(SlotCount);
  TBrains pointers{};
  for (std::size_t i = 0; i < pointers.size(); ++i) {
    if (!brains[i]) throw TRangeError("Range check error: a race needs six brains");
    pointers[i] = &watched.emplace_back(*brains[i], monitor, static_cast<int>(i + 1));
  }
  TRace race(maze, NullAntPainter(), pointers, monitor);
  race.SetObserver(&monitor);
  // Only what is thrown from RunRace becomes a crash in the outcome. A maze that cannot be built
  // or saved, or a missing brain, raises to the caller.
  try {
    outcome.turns = RunRace(race, job.maxTurns);
  } catch (const std::exception& e) {
    // RunRace returned no count, so the monitor's is used. Names, arrivals and decisions recorded
    // up to then stay in the outcome.
    outcome.turns = monitor.Turn();
    outcome.crash = CrashAt(status.activity.load(std::memory_order_relaxed), monitor.Turn(),
                            std::string("threw: ") + e.what());
  }
  // Clears the mark a throwing brain left, so it is not blamed for something later.
  status.activity.store(0, std::memory_order_relaxed);
  return outcome;
}

// Only the race number, the last turn and the crash are known; the slots keep their default
// values.
TRaceOutcome LostRaceOutcome(std::uint64_t race, const TJobFailure& failure,
                             std::chrono::milliseconds timeLimit) {
  TRaceOutcome outcome;
  outcome.race = race;
  outcome.turns = std::max(failure.step, 0);
  outcome.crash = CrashAt(failure.activity, failure.step, DescribeFailure(failure, timeLimit));
  return outcome;
}

// The fields of each message, for TWireWriter and TWireReader alike (`T` const or not).
template <typename TWire, WireMessage<TMazeSource> T>
void WireFields(TWire& wire, T& maze) {
  // The seed must go first: when reading, the test below needs it to know whether a grid follows.
  wire.Field(maze.seed);
  wire.Field(maze.density);
  wire.Field(maze.file);
  // A loaded grid goes as the maze file's own bytes: reading them back repairs nothing that was
  // not repaired already. A generated maze needs only its seed.
  if (maze.seed) return;
  if constexpr (TWire::Writes) {
    wire.Field(FormatMaze(maze.grid));
  } else {
    std::string bytes;
    wire.Field(bytes);
    TMazeReader reader;
    reader.Feed(bytes);
    maze.grid = reader.Finish();
  }
}

template <typename TWire, WireMessage<TRaceJob> T>
void WireFields(TWire& wire, T& job) {
  // The order of the calls is the format. Writer and reader both run through this one list, so a
  // field added here reaches both sides.
  wire.Field(job.race);
  wire.Field(job.maze);
  wire.Field(job.maxTurns);
  wire.Field(job.trace);
  wire.Field(job.keepAnswers);
  wire.Field(job.saveDir);
}

template <typename TWire, WireMessage<TSlotOutcome> T>
void WireFields(TWire& wire, T& slot) {
  wire.Field(slot.name);
  wire.Field(slot.arrived);
  wire.Field(slot.turn);
  wire.Field(slot.order);
  wire.Field(slot.invalid);
  wire.Field(slot.decisions);
  wire.Field(slot.timedDecisions);
  wire.Field(slot.timedNanoseconds);
  wire.Field(slot.fewestAdvances);
  wire.Field(slot.answers);
}

template <typename TWire, WireMessage<TRaceCrash> T>
void WireFields(TWire& wire, T& crash) {
  wire.Field(crash.slot);
  wire.Field(crash.entry);
  wire.Field(crash.turn);
  wire.Field(crash.reason);
}

template <typename TWire, WireMessage<TRaceOutcome> T>
void WireFields(TWire& wire, T& outcome) {
  wire.Field(outcome.race);
  wire.Field(outcome.turns);
  // The slot results and the optional crash have field lists of their own above.
  wire.Field(outcome.bySlot);
  wire.Field(outcome.crash);
  wire.Field(outcome.trace);
}

std::string EncodeJob(const TRaceJob& job) {
  return ToWire(job);
}
TRaceJob DecodeJob(std::string_view text) {
  return FromWire<TRaceJob>(text);
}
std::string EncodeOutcome(const TRaceOutcome& outcome) {
  return ToWire(outcome);
}
TRaceOutcome DecodeOutcome(std::string_view text) {
  return FromWire<TRaceOutcome>(text);
}

}  // namespace skitterun
