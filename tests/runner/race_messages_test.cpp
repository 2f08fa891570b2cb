/*
 * Sends race outcomes and race jobs through their encoders and decoders and compares what comes
 * back with the original by ==. Slot and Outcome build outcomes that mix filled and empty optional
 * fields, numbers at their limits and text full of odd bytes, so that a lossy field shows up as a
 * difference. The last test hands the decoder beginnings of a good message and expects TWireError
 * for each.
 */
#include "runner/race_messages.h"

#include <gtest/gtest.h>

#include <limits>

#include "maze/maze_file.h"
#include "runner/wire.h"
#include "support/grids.h"

namespace skitterun {
namespace {

// A slot that did not arrive has a fault and no fewestAdvances, one that arrived the reverse, so
// an outcome holding both kinds sends each optional field full and empty.
TSlotOutcome Slot(std::string name, bool arrived, std::int32_t turn) {
  TSlotOutcome s;
  s.name = std::move(name);
  s.arrived = arrived;
  s.turn = turn;
  s.order = arrived ? 3 : 0;
  s.invalid = 7;
  s.decisions = std::numeric_limits<std::uint64_t>::max();
  s.timedDecisions = 12;
  s.timedNanoseconds = 34567;
  s.fewestAdvances = arrived ? std::optional<std::int32_t>(41) : std::nullopt;
  s.start = 4;
  if (!arrived)
    s.fault = TFault{2, TBrainEntry::Reset, 0, "threw an exception", "not a std::exception"};
  return s;
}

TRaceOutcome Outcome(std::uint64_t race, std::optional<TFault> crash, std::string trace) {
  TRaceOutcome o;
  o.race = race;
  o.turns = std::numeric_limits<std::int32_t>::max();
  o.rotation = 5;
  o.timeUp = true;
  // Every slot starts as one that did not arrive, with an empty name; slots 0, 2 and 5 are then
  // replaced.
  for (int i = 0; i < SlotCount; ++i) o.bySlot[static_cast<std::size_t>(i)] = Slot("", false, 0);
  o.bySlot[0] = Slot("Wall Follower", true, 120);
  o.bySlot[2] = Slot("<b>odd</b>\n\x1b]0;title\a, \"quoted\"", true, 1);
  // 0xC3 opens a two-byte UTF-8 character that never follows, so the name survives only if it
  // crosses as plain bytes with its length intact.
  o.bySlot[5] = Slot(std::string(255, '\xC3'), false, 0);
  o.crash = std::move(crash);
  o.trace = std::move(trace);
  o.answers = {{'L', 'R', 'A', 0, 0xFF, NotAsked}, {NotAsked, 'A', '%', 'L', 'R', 'A'}};
  o.faults = {{2, 0, TBrainEntry::Reset, "threw an exception: not a std::exception"},
              {4, 2, TBrainEntry::YouAreFacingAWall, "crashed: Segmentation fault (SIGSEGV)"}};
  return o;
}

// Every field crosses and comes back: a field left out of a message fails one of these at once.
TEST(RaceMessages, AnOutcomeComesBackAsItWent) {
  const TRaceOutcome outcomes[] = {
      Outcome(1, std::nullopt, ""),
      Outcome(std::numeric_limits<std::uint64_t>::max(), std::nullopt, "1,1,1,open,A,2,38,North\n"),
      Outcome(
          5,
          TFault{3, TBrainEntry::YouAreFacingAWall, 412, "crashed", "Segmentation fault (SIGSEGV)"},
          ""),
      Outcome(6, TFault{0, TBrainEntry::None, 0, "", ""}, std::string(100000, 'x')),
      [] {
        // Outcome has no parameter for saveError or canvas, so this entry and the next set them on
        // a finished outcome.
        TRaceOutcome unsaved = Outcome(7, std::nullopt, "");
        unsaved.saveError = "Cannot write maze file \"seed-7.MAZ\": No space left on device";
        return unsaved;
      }(),
      [] {
        TRaceOutcome drawn = Outcome(8, std::nullopt, "");
        drawn.canvas = {{0, 1, {{TCanvasOp::Clear, 0, 0, 0, {}}}},
                        {12,
                         6,
                         {{TCanvasOp::Mark, -3, 41, 0x66CCFF, {}},
                          {TCanvasOp::Write, 2, 0, 0, "\xC3\xA4%"},
                          {TCanvasOp::Log, 0, 0, 0, "route 2"}}}};
        return drawn;
      }(),
  };
  for (const TRaceOutcome& outcome : outcomes) {
    EXPECT_EQ(DecodeOutcome(EncodeOutcome(outcome)), outcome) << outcome.race;
  }
}

TEST(RaceMessages, AJobComesBackAsItWent) {
  TRaceJob generated;
  generated.race = 9;
  generated.maze = TMazeSource::Generated(std::numeric_limits<std::uint64_t>::max(), 5);
  generated.maxTurns = 1;
  generated.trace = true;
  generated.keepAnswers = false;
  generated.saveAs = "/tmp/odd dir/\xE2\x9C\x93.MAZ";
  generated.rotation = 3;
  generated.traceSlots = 0x21;
  generated.timeLimitUs = 250000;
  generated.retire = {{4, TBrainEntry::YouAreNotFacingAWall, 17, "crashed", "Aborted (SIGABRT)"},
                      {1, TBrainEntry::Reset, 0, "exited with status 0", ""}};
  generated.lastTurn = 17;
  generated.tries = 2;
  generated.record = true;

  TRaceJob loaded;
  loaded.race = 1;
  // A loaded grid is sent as maze file text, so it must be one the loader's repairs leave alone.
  std::mt19937 rng(7);
  // One pass through the reader makes the repairs beforehand. The grid compared below is thus
  // already in the form that reading its text again gives.
  TMazeReader repaired;
  repaired.Feed(FormatMaze(test::RandomGrid(rng, 0.3)));
  loaded.maze = TMazeSource::Loaded("mazes/x,y.MAZ", repaired.Finish());
  loaded.maxTurns = std::numeric_limits<std::int32_t>::max();
  loaded.keepAnswers = true;

  for (const TRaceJob& job : {generated, loaded}) {
    EXPECT_EQ(DecodeJob(EncodeJob(job)), job) << job.race;
  }
}

TEST(RaceMessages, AMessageCutShortIsRefused) {
  const std::string whole = EncodeOutcome(Outcome(2, std::nullopt, "row\n"));
  // The cut at size - 1 is the strictest: everything but the final byte is there, and the decoder
  // must still notice.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, whole.size() / 2, whole.size() - 1})
    EXPECT_THROW(DecodeOutcome(std::string_view(whole).substr(0, cut)), TWireError) << cut;
}

}  // namespace
}  // namespace skitterun
