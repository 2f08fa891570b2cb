#include "race_messages.h"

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

SKITTERUN_WIRE_SIZE(TSlotOutcome, 208);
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
  wire.Field(slot.answers);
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

SKITTERUN_WIRE_SIZE(TRaceOutcome, 1448);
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
