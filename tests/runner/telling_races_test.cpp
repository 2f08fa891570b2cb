/*
 * Checks the text that points the reader of a run to the races worth seeing again, and the command
 * that opens each. Hand-made outcomes go into TTellingRaces with a maze label and a record path,
 * and its text is compared whole, so wording, order and spacing all count. The last test starts
 * the real runner, cuts the command out of its standard output and opens the named record in a
 * TFaceForm, so the two programs must agree on the option and the file.
 */
#include "runner/telling_races.h"

#include <gtest/gtest.h>

#include "runner/runner_support.h"
#include "support/scripted_dialogs.h"
#include "ui/command_line.h"
#include "ui/face_form.h"

namespace skitterun {
namespace {

using namespace test;

// Race `race` in which the ants of `slots` came home in that order, at those turns.
TRaceOutcome Finish(std::uint64_t race, std::vector<std::pair<int, std::int32_t>> home) {
  TRaceOutcome outcome;
  outcome.race = race;
  // The order comes from the place in the list, not from the turns: {{2, 300}, {4, 340}} makes
  // slot 2 first and slot 4 second. List the slots by rising turn.
  std::uint8_t order = 0;
  for (const auto& [slot, turn] : home) {
    TSlotOutcome& s = outcome.bySlot.at(static_cast<std::size_t>(slot - 1));
    s.arrived = true;
    s.turn = turn;
    s.order = ++order;
  }
  return outcome;
}

TEST(TellingRaces, NameTheClosestFinishAndEachFaultWithTheCommandThatOpensIt) {
  TTellingRaces telling;
  EXPECT_EQ(telling.Text(), "") << "nothing worth a look yet";
  // The gap is between the first two home: 340 - 300 = 40 here, 503 - 500 = 3 in race 2, whose
  // third ant, one turn behind the second, does not count. Race 4 also has 3, and the earlier race
  // keeps the place.
  telling.Add(Finish(1, {{2, 300}, {4, 340}}), "seed:1", "rec/race-1.skrace");
  telling.Add(Finish(2, {{6, 500}, {1, 503}, {2, 504}}), "seed:2", "rec/race-2.skrace");
  telling.Add(Finish(3, {{5, 80}}), "seed:3", "rec/race-3.skrace");           // one home: no finish
  telling.Add(Finish(4, {{3, 90}, {5, 93}}), "seed:4", "rec/race-4.skrace");  // as close: later
  TRaceOutcome faulted = Finish(5, {});
  TFault fault;
  fault.slot = 3;
  fault.entry = TBrainEntry::YouAreFacingAWall;
  fault.turn = 41;
  fault.how = "crashed";
  fault.detail = "Segmentation fault (SIGSEGV)";
  faulted.bySlot[2].fault = fault;
  telling.Add(faulted, "tricky.MAZ", "my records/race-5.skrace");
  // The copy keeps the fault of slot 3, yet race 6 must not show up in the text at all.
  TRaceOutcome lost = faulted;  // no results: no record to open
  lost.race = 6;
  lost.crash = fault;
  telling.Add(lost, "seed:6", "rec/race-6.skrace");
  EXPECT_EQ(telling.Text(),
            "To see a race again in the window:\n"
            "  the closest finish, race 2 (seed:2), ant #1 home 3 turns after ant #6:\n"
            "    skitterun --replay rec/race-2.skrace\n"
            "  a fault, race 5 (tricky.MAZ), the brain of ant #3 (Red.so) crashed in "
            "YouAreFacingAWall at turn 41: Segmentation fault (SIGSEGV):\n"
            "    skitterun --replay 'my records/race-5.skrace'\n");

  TTellingRaces many;
  // Nobody is home in these races, so the text holds faults alone; three beyond the limit must end
  // up in the closing count.
  for (std::uint64_t race = 1; race <= TTellingRaces::FaultsNamed + 3; ++race) {
    faulted.race = race;
    many.Add(faulted, "seed:" + std::to_string(race), "r.skrace");
  }
  EXPECT_TRUE(many.Text().ends_with("  and 3 more faults\n")) << many.Text();
}

TEST(ShellWord, QuotesOnlyWhatTheShellWouldRead) {
  const struct {
    const char* text;
    const char* word;
  } cases[] = {{"rec/race-1.skrace", "rec/race-1.skrace"},
               {"my records/r.skrace", "'my records/r.skrace'"},
               {"it's", "'it'\\''s'"},
               {"$HOME/a", "'$HOME/a'"},
               {"", "''"}};
  for (const auto& c : cases) EXPECT_EQ(ShellWord(c.text), c.word) << c.text;
}

// The command a run with --record names is one the window takes: it opens that race.
TEST(TellingRaces, TheRunsSummaryNamesACommandTheWindowOpens) {
  const TBrainFolder scratch;
  const std::filesystem::path records = scratch / "records";
  const auto run = RunRunner(
      {"--brains", LINEUP_DIR, "--generate", "3", "--seed", "1", "--record", records.string()},
      scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string said = "To see a race again in the window:\n  the closest finish, race ";
  const std::size_t at = run.out.find(said);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string command = "    skitterun --replay ";
  // Searching on from the closest finish keeps a fault's command from being taken instead.
  const std::size_t from = run.out.find(command, at);
  ASSERT_NE(from, std::string::npos) << run.out;
  const std::size_t end = run.out.find('\n', from);
  // Taken as printed, so this relies on a scratch path that ShellWord leaves unquoted.
  const std::string file = run.out.substr(from + command.size(), end - from - command.size());
  EXPECT_TRUE(file.starts_with(records.string())) << file;

  const TCommandLine line = ParseCommandLine({"--replay", file});
  ASSERT_TRUE(line.replay);
  const TBrainLineup brains = BindBrains({LINEUP_DIR});
  TScriptedDialogs dialogs;
  TFaceForm window(BrainPointers(brains), dialogs);
  EXPECT_TRUE(window.OpenRaceRecord(*line.replay));
  EXPECT_TRUE(dialogs.errors.empty());
}

}  // namespace
}  // namespace skitterun
