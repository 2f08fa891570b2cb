#pragma once

// clang-format off
// A race record: one race as a small versioned text file, enough to redraw any turn of it without
// calling a brain. Lines end with LF (a CR before it is ignored); the header has a fixed number of
// lines, so turn t's answers are always on line 60 + t.
//
//   line 1        skitterun race record 2            <- the format's version
//   line 2        race 3                             <- the runner's race number
//   line 3        maze seed:3                        <- "seed:S" or the maze file as given
//   line 4        density 0                          <- -3 .. 2
//   line 5        max-turns 100000
//   line 6        turns 712                          <- the answer lines below
//   lines 7-18    file 1 Black.so                    <- for each slot 1..6: its file,
//                 name 1 Mapper                         then the name its Reset gave
//   line 19       grid
//   lines 20-59   WWWW...WWW W                       <- the maze: 40 rows of 40, 'W' wall, ' ' open,
//                 W          W                          row 1 first; the border as every maze has it
//   line 60       answers
//   line 60 + t   AARL-%00                           <- turn t: one answer per slot 1..6, in order
//                 fault 3 30 YouAreFacingAWall crashed: Segmentation fault (SIGSEGV)
//                                                    <- a line per brain that failed, in turn
//                                                       order: slot, turn (0: in Reset, while
//                                                       placed), entry point, how; the turn ended
//                                                       there and the slot raced no more
//                 canvas                             <- only when a brain drew on its canvas:
//                 12 3 00010000000200...                then a line per turn and slot that drew:
//                                                       turn (0: the placement), slot, and the
//                                                       operations in hexadecimal, in call order
//   last line     end
//
// An answer is a letter or digit as the brain gave it, '-' when the slot was not asked (it was home
// or retired, or the turn ended at a brain's fault before it), or %XX for any other byte, in
// hexadecimal. In the names, the file names, the faults and the maze, bytes below 0x20, 0x7F and
// '%' are written as %XX too, so every value is one line of UTF-8 as it came. Version 1 is version
// 2 without fault lines, and is read as it always was. No line is longer than 64 KiB but a canvas
// line, which holds up to 64 MiB.
// clang-format on

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "maze/grid.h"
#include "plugin/brain_canvas.h"
#include "race/brain.h"
#include "race/race.h"
#include "race/race_window.h"
#include "replay_brain.h"

namespace skitterun {

inline constexpr int RaceRecordVersion = 2;
inline constexpr std::string_view RaceRecordExtension = ".skrace";
// The line that holds turn 1's answers.
inline constexpr int RecordFirstTurnLine = 61;

// The answer of a slot that was not asked in a turn.
inline constexpr std::int16_t NotAsked = -1;
using TRecordedTurn = std::array<std::int16_t, SlotCount>;  // by slot - 1: a byte, or NotAsked
// In blocks rather than one array: it grows without copying, and lets go of its front.
using TRecordedTurns = std::deque<TRecordedTurn>;

// What one brain drew on its canvas during one turn (0: while it was placed).
struct TRecordedCanvas {
  std::int32_t turn = 0;
  int slot = 1;
  TCanvasOps ops;

  friend bool operator==(const TRecordedCanvas&, const TRecordedCanvas&) = default;
};

// A brain's fault that retired its slot: in `turn`'s call of `entry`, or in Reset at turn 0.
struct TRecordedFault {
  int slot = 1;
  std::int32_t turn = 0;
  TBrainEntry entry = TBrainEntry::Reset;
  std::string reason;  // "crashed: Segmentation fault (SIGSEGV)"

  friend bool operator==(const TRecordedFault&, const TRecordedFault&) = default;
};

// One brain's canvas as it stood at the end of `turn`.
TCanvasPicture CanvasAt(const std::vector<TRecordedCanvas>& canvas, int slot, std::int32_t turn);

// One race as the runner raced it: placed in full, then turn after turn.
struct TRaceRecord {
  std::uint64_t race = 1;
  std::string maze;  // "seed:3", or the maze file's name as given
  std::int8_t density = 0;
  std::int32_t maxTurns = 100000;
  TWallGrid grid;
  std::array<std::string, SlotCount> files;  // "Black.so"
  std::array<std::string, SlotCount> names;  // as each Reset gave it
  TRecordedTurns turns;                      // turn t is turns[t - 1]
  std::vector<TRecordedFault> faults;        // in turn order, a slot at most once
  std::vector<TRecordedCanvas> canvas;       // in turn order, then slot order

  friend bool operator==(const TRaceRecord&, const TRaceRecord&) = default;
};

// A record that cannot be read: the text names the file, the line and what is wrong there.
class TRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "race-3.skrace"
std::string RaceRecordFileName(std::uint64_t race);

// The record's text. Raises TRangeError for an answer outside a byte.
std::string FormatRaceRecord(const TRaceRecord& record);
// Writes the record beside `path` and renames it into place, so a reader never sees half a record.
// Raises TFileError.
void WriteRaceRecord(const TRaceRecord& record, const std::string& path);

// The record in `text`, checked line by line (not yet raced again). Raises TRecordError naming
// `source`.
TRaceRecord ParseRaceRecord(std::string_view text, const std::string& source);
// Reads and parses the record a chunk at a time, refusing a line longer than any record holds and a
// header that announces more turns than the file's bytes could hold, so that memory follows the
// race and not the file; not yet raced again. Raises TFileError when the file cannot be read,
// TRecordError when it is not a good record.
TRaceRecord LoadRaceRecord(const std::string& path);
// Loads and races the record again, so that a record whose answers do not fit its maze is refused
// too.
TRaceRecord ReadRaceRecord(const std::string& path);

// Writes a race into a record as it goes: the names at the placement, then each turn's answers.
// Whoever fills the rest (maze, files, options) does so before or after; a new placement starts
// the turns afresh. Meant for races placed in full before their first turn, as RunRace places
// them.
class TRaceRecorder final : public TRaceObserver {
 public:
  explicit TRaceRecorder(TRaceRecord& record) : record_(record) {}
  void OnStartOver() override {
    record_.turns.clear();
    record_.faults.clear();
  }
  void OnPlacement(int slot, const std::string& name) override;
  void OnTurn() override;
  void OnDecision(int slot, bool facingWall, std::uint8_t answer, const TAnt& ant) override;
  void OnArrival(int) override {}
  void OnFault(int slot, TBrainEntry entry, const std::string& reason) override;

 private:
  TRaceRecord& record_;
};

// A record's race run again from its answers on its maze, with no brain called.
class TRecordedRace final : TReplayAnswers {
 public:
  TRecordedRace(const TRaceRecord& record, TAntPainter& painter);
  // Races `turns` in place of the record's, letting go of each once raced: for turns taken from a
  // record, so that a long race is not held twice while an observer keeps it another way.
  TRecordedRace(const TRaceRecord& record, TAntPainter& painter, TRecordedTurns& turns);
  TRecordedRace(const TRecordedRace&) = delete;
  TRecordedRace& operator=(const TRecordedRace&) = delete;

  TRace& Race() { return race_; }
  // Places the six and takes every recorded turn, or those up to the end of `last`. Raises
  // TRecordError naming `source` and the line of the first turn whose answers do not fit the race.
  void Run(const std::string& source, std::int32_t last = std::numeric_limits<std::int32_t>::max());

 private:
  std::string Name(int slot) override;
  std::uint8_t Answer(int slot, TBrainEntry entry) override;
  // The slot's recorded fault; none when its brain never failed.
  const TRecordedFault* FaultOf(int slot) const;
  const TRecordedTurn& Turn(std::int32_t turn) const;

  const TRaceRecord& record_;
  const TRecordedTurns* turns_;
  TRecordedTurns* consumed_ = nullptr;  // turns_, when they are let go of as they are raced
  std::int32_t dropped_ = 0;
  TMaze maze_;
  TReplayBrains brains_;
  TNullRaceWindow window_;
  TRace race_;
  std::int32_t turn_ = 0;
  TRecordedTurn given_{};  // the answers of the turn being raced
  std::array<bool, SlotCount> asked_{};
  std::array<bool, SlotCount> failed_{};  // its recorded fault has come
};

}  // namespace skitterun
