/*
 * Plays out the loss of a race's worker and the closing of the save gate, without running a race.
 * In the crash tests a hand-made TJobFailure carries the kind of loss, a code, the last activity
 * and a turn; the slot and entry packed into the activity are read back to word a fault or to
 * build a new job with that slot retired. A retry built on the job an earlier one returned keeps
 * the slots retired so far. In the gate tests a forked child saves while the parent closes the
 * gate, with pipes fixing the order of their steps.
 */
#include "runner/race_job.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/errors.h"
#include "runner/race_outcome.h"
#include "runner/runner_support.h"

namespace skitterun {
namespace {

using namespace std::chrono_literals;

TEST(RaceCrash, NamesTheAntFileEntryAndTurnFromTheStatusItLeft) {
  const struct {
    std::uint32_t activity;
    std::int32_t turn;
    const char* text;
  } cases[] = {
      {ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4,
       "the brain of ant #3 (Red.so) crashed in YouAreFacingAWall at turn 4: Aborted (SIGABRT)"},
      {ActivityCode(6, TBrainEntry::YouAreNotFacingAWall), 12,
       "the brain of ant #6 (Fuchsia.so) crashed in YouAreNotFacingAWall at turn 12: Aborted "
       "(SIGABRT)"},
      {ActivityCode(1, TBrainEntry::Reset), 0,
       "the brain of ant #1 (Black.so) crashed in Reset while being placed: Aborted (SIGABRT)"},
      {0, 9, "the race's worker crashed outside any brain call at turn 9: Aborted (SIGABRT)"},
      // Status a brain scribbled over: no slot 9, no entry 0.
      {ActivityCode(9, TBrainEntry::Reset), 2,
       "the race's worker crashed outside any brain call at turn 2: Aborted (SIGABRT)"},
      {ActivityCode(2, TBrainEntry::None), 2,
       "the race's worker crashed outside any brain call at turn 2: Aborted (SIGABRT)"},
  };
  for (const auto& c : cases) {
    // The crash is recorded even when the activity names no valid slot and entry; only its wording
    // changes, and the turn is still reported.
    const TRaceOutcome lost =
        LostRaceOutcome(5, {TJobFailure::Signal, SIGABRT, c.activity, c.turn}, {});
    EXPECT_EQ(lost.race, 5u);
    ASSERT_TRUE(lost.crash);
    EXPECT_EQ(DescribeFault(lost, *lost.crash), c.text);
  }
  // Each way a worker is lost, in the window's words.
  const TRaceLimits limits{std::chrono::milliseconds(250), std::chrono::seconds(30)};
  const std::uint32_t wall = ActivityCode(3, TBrainEntry::YouAreFacingAWall);
  // Limits are printed in seconds, so 250 ms reads as 0.25 s. The second field is the signal
  // number for Signal and the exit status for Exit.
  const struct {
    TJobFailure failure;
    const char* reason;
  } ways[] = {
      {{TJobFailure::Signal, SIGSEGV, wall, 412}, "crashed: Segmentation fault (SIGSEGV)"},
      {{TJobFailure::Exit, 0, wall, 412}, "exited with status 0"},
      {{TJobFailure::CallLimit, 0, wall, 412}, "ran past the decision limit of 0.25 s"},
      {{TJobFailure::TimeLimit, 0, wall, 412}, "ran past the time limit of 30 s"},
      {{TJobFailure::Malformed, 0, wall, 412}, "sent a malformed message"},
      {{TJobFailure::Disconnected, 0, wall, 412}, "closed or replaced its worker's socket"},
  };
  for (const auto& w : ways) {
    const TFault fault = FaultOfFailure(w.failure, limits);
    EXPECT_EQ(fault.Reason(), w.reason);
    EXPECT_EQ(fault.slot, 3);
    EXPECT_EQ(fault.turn, 412);
  }
  // Describe adds the slot, library, entry and turn that Reason leaves out.
  EXPECT_EQ(FaultOfFailure(ways[0].failure, limits).Describe("Red.so"),
            "the brain of ant #3 (Red.so) crashed in YouAreFacingAWall at turn 412: Segmentation "
            "fault (SIGSEGV)");
}

// A worker that died is tried again without the brain that took it down, retired where it did;
// a death outside any brain call, or a brain that keeps killing its worker, costs the race.
TEST(RaceCrash, ARaceIsTriedAgainWithTheSlotThatKilledItsWorkerRetired) {
  const TRaceLimits limits{std::chrono::seconds(10), std::chrono::seconds(2)};
  TRaceJob job;
  job.race = 3;
  job.maze = TMazeSource::Generated(8, 0);
  const auto again = RetryWithout(
      job, {TJobFailure::Signal, SIGSEGV, ActivityCode(4, TBrainEntry::Reset), 0}, limits);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->retire.size(), 1u);
  EXPECT_EQ(again->retire[0],
            (TFault{4, TBrainEntry::Reset, 0, "crashed", "Segmentation fault (SIGSEGV)"}));
  // A crash leaves the race its full length; only the time limit case below sets lastTurn.
  EXPECT_EQ(again->lastTurn, 0);
  // A second death: both retired; the same slot earlier: its place moves.
  const auto twice = RetryWithout(
      *again, {TJobFailure::Exit, 0, ActivityCode(1, TBrainEntry::YouAreFacingAWall), 30}, limits);
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->retire.size(), 2u);
  const auto moved = RetryWithout(
      *twice, {TJobFailure::Exit, 0, ActivityCode(1, TBrainEntry::YouAreFacingAWall), 12}, limits);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->retire.size(), 2u);
  // Slot 4 was retired first, so slot 1 sits at index 1. Its turn drops from 30 to 12 in place,
  // with no second entry for the same slot.
  EXPECT_EQ(moved->retire[1].turn, 12);
  // Out of time in a brain call: the race ends where it was.
  const auto late = RetryWithout(
      job, {TJobFailure::TimeLimit, 0, ActivityCode(2, TBrainEntry::YouAreFacingAWall), 77},
      limits);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->lastTurn, 77);
  EXPECT_FALSE(RetryWithout(job, {TJobFailure::Signal, SIGSEGV, 0, 9}, limits));
  // An Error is not retried, even though its activity names a brain call.
  EXPECT_FALSE(RetryWithout(
      job, {TJobFailure::Error, 0, ActivityCode(2, TBrainEntry::YouAreFacingAWall), 9, "x"},
      limits));
  // Tried as often as it may be: a brain that dies sooner each time cannot hold the run.
  std::optional<TRaceJob> tried = job;
  // job is overwritten before each attempt, so once RetryWithout returns nothing it still holds
  // the last job granted, with its tries at the limit.
  for (int turn = 100; tried; --turn) {
    job = *tried;
    tried = RetryWithout(
        job, {TJobFailure::Signal, SIGSEGV, ActivityCode(2, TBrainEntry::YouAreFacingAWall), turn},
        limits);
  }
  EXPECT_EQ(job.tries, 2 * SlotCount);
  EXPECT_FALSE(RetryWithout(
      job, {TJobFailure::Signal, SIGSEGV, ActivityCode(2, TBrainEntry::YouAreFacingAWall), 3},
      limits));
}

// The runner stops its workers only between saves: a worker killed halfway through one leaves its
// temporary file behind.
TEST(SaveGate, AClosedGateWaitsForTheSaveUnderWayAndLetsNoOtherStart) {
  const test::TBrainFolder folder;
  // Built before the fork, so that parent and child work on the same gate.
  const TSharedSaveGate gate;
  int started[2];
  int again[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(again), 0);
  const pid_t child = fork();
  if (child == 0) {
    char c = 's';
    (*gate).Pass([&] {
      // Reported from inside the save, so the parent cannot close the gate before the save is
      // under way.
      if (write(started[1], &c, 1) != 1) _exit(1);
      // Keeps the save open long enough that Close has to wait; the file is written only after the
      // sleep, so finding its text right after Close shows that it did.
      std::this_thread::sleep_for(300ms);
      std::ofstream(folder / "first") << "saved";
    });
    // Holds the second save back until the parent has closed the gate.
    if (read(again[0], &c, 1) != 1) _exit(1);
    (*gate).Pass([&] { std::ofstream(folder / "second") << "saved"; });
    // _exit ends the child without running the destructors of folder and gate or returning into
    // the test runner, which belong to the parent.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(started[0], &c, 1), 1);
  (*gate).Close(10s);
  EXPECT_EQ(test::FileText(folder / "first"), "saved");
  ASSERT_EQ(write(again[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Status 0 also shows that Pass on the closed gate returned, skipping its save, rather than
  // blocking the child.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "second"));
  for (const int fd : {started[0], started[1], again[0], again[1]}) close(fd);
}

TEST(SaveGate, GivesUpOnASaveThatNeverEnds) {
  const TSharedSaveGate gate;
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  const pid_t child = fork();
  if (child == 0) {
    (*gate).Pass([&] {
      if (write(started[1], "s", 1) != 1) _exit(1);
      // Stays inside the save until killed, so the gate is never released and Close can end only
      // by its timeout.
      pause();
    });
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(started[0], &c, 1), 1);
  const auto before = std::chrono::steady_clock::now();
  (*gate).Close(200ms);
  const auto waited = std::chrono::steady_clock::now() - before;
  // The lower bound shows that Close used its whole wait; the loose upper one allows for a slow
  // machine but still catches a hang.
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(started[0]);
  close(started[1]);
}

}  // namespace
}  // namespace skitterun
