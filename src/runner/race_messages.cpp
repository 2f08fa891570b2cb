#include "race_messages.h"

#include "base/errors.h"
#include "maze/maze_file.h"
#include "wire.h"

namespace skitterun {

// The fields of each message, for TWireWriter and TWireReader alike (`T` const or not). Beside
// each list, the message's size where the runner is built: a field added to the message and not
// to its list stops the build here. A new field goes into the list, then the size follows.
#if defined(__x86_64__) && defined(__GLIBCXX__)
#define SKITTERUN_WIRE_SIZE(T, size) \
  static_assert(sizeof(T) == (size), #T " changed: its field list first, then its size")
#else
#define SKITTERUN_WIRE_SIZE(T, size) static_assert(true)
#endif

SKITTERUN_WIRE_SIZE(TFault, 80);
template <typename TWire, WireMessage<TFault> T>
void WireFields(TWire& wire, T& fault) {
  wire.Field(fault.slot);
  wire.Field(fault.entry);
  wire.Field(fault.turn);
  wire.Field(fault.how);
  wire.Field(fault.detail);
}

SKITTERUN_WIRE_SIZE(TMazeSource, 1656);
template <typename TWire, WireMessage<TMazeSource> T>
void WireFields(TWire& wire, T& maze) {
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

SKITTERUN_WIRE_SIZE(TRaceJob, 1752);
template <typename TWire, WireMessage<TRaceJob> T>
void WireFields(TWire& wire, T& job) {
  wire.Field(job.race);
  wire.Field(job.maze);
  wire.Field(job.maxTurns);
  wire.Field(job.rotation);
  wire.Field(job.record);
  wire.Field(job.trace);
  wire.Field(job.traceSlots);
  wire.Field(job.keepAnswers);
  wire.Field(job.saveAs);
  wire.Field(job.timeLimitUs);
  wire.Field(job.retire);
  wire.Field(job.lastTurn);
  wire.Field(job.tries);
}

SKITTERUN_WIRE_SIZE(TSlotOutcome, 176);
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
  wire.Field(slot.start);
  wire.Field(slot.fault);
}

SKITTERUN_WIRE_SIZE(TCanvasOp, 48);
template <typename TWire, WireMessage<TCanvasOp> T>
void WireFields(TWire& wire, T& op) {
  wire.Field(op.kind);
  wire.Field(op.x);
  wire.Field(op.y);
  wire.Field(op.colour);
  wire.Field(op.text);
}

SKITTERUN_WIRE_SIZE(TRecordedCanvas, 32);
template <typename TWire, WireMessage<TRecordedCanvas> T>
void WireFields(TWire& wire, T& drawn) {
  wire.Field(drawn.turn);
  wire.Field(drawn.slot);
  wire.Field(drawn.ops);
}

SKITTERUN_WIRE_SIZE(TRecordedFault, 48);
template <typename TWire, WireMessage<TRecordedFault> T>
void WireFields(TWire& wire, T& fault) {
  wire.Field(fault.slot);
  wire.Field(fault.turn);
  wire.Field(fault.entry);
  wire.Field(fault.reason);
}

SKITTERUN_WIRE_SIZE(TRaceOutcome, 1360);
template <typename TWire, WireMessage<TRaceOutcome> T>
void WireFields(TWire& wire, T& outcome) {
  wire.Field(outcome.race);
  wire.Field(outcome.rotation);
  wire.Field(outcome.turns);
  wire.Field(outcome.timeUp);
  wire.Field(outcome.bySlot);
  wire.Field(outcome.crash);
  wire.Field(outcome.trace);
  wire.Field(outcome.saveError);
  wire.Field(outcome.canvas);
  // A turn as the slots asked in it and their answers: about a byte a decision, as a race keeps
  // them, where six answers of two bytes would double what a long recorded race sends.
  if constexpr (TWire::Writes) {
    wire.Field(static_cast<std::uint64_t>(outcome.answers.size()));
    for (const TRecordedTurn& turn : outcome.answers) {
      std::uint8_t asked = 0;
      for (std::size_t i = 0; i < turn.size(); ++i) {
        if (turn[i] == NotAsked) continue;
        if (turn[i] < 0 || turn[i] > 255)
          throw TRangeError("Range check error: answer " + std::to_string(turn[i]) +
                            " is not a byte");
        asked = static_cast<std::uint8_t>(asked | 1u << i);
      }
      wire.Field(asked);
      for (const std::int16_t answer : turn)
        if (answer != NotAsked) wire.Field(static_cast<std::uint8_t>(answer));
    }
  } else {
    auto count = std::uint64_t{0};
    wire.Field(count);
    outcome.answers.clear();
    // Each turn takes a byte or the read fails: a count beyond the message costs no more.
    for (std::uint64_t t = 0; t < count; ++t) {
      std::uint8_t asked = 0;
      wire.Field(asked);
      TRecordedTurn& turn = outcome.answers.emplace_back();
      for (std::size_t i = 0; i < turn.size(); ++i) {
        turn[i] = NotAsked;
        if (asked >> i & 1u) {
          std::uint8_t answer = 0;
          wire.Field(answer);
          turn[i] = answer;
        }
      }
    }
  }
  wire.Field(outcome.faults);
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
