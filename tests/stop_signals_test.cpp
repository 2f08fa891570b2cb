#include "plugin/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <thread>

#include "support/brain_folder.h"

namespace skitterun {
namespace {

using namespace test;

// The next signal but SIGCHLD, waiting for it as long as a brain may take to send it.
std::optional<TStopSignals::TSignal> NextStop(TStopSignals& stops) {
  for (int round = 0; round < 100; ++round) {
    for (const TStopSignals::TSignal& signal : stops.Take()) {
      if (signal.signal != SIGCHLD) return signal;
    }
    pollfd polled{stops.Fd(), POLLIN, 0};
    poll(&polled, 1, 100);
  }
  return std::nullopt;
}

// Whoever else sends it, kill(2) from the terminal or a script: the window stops. A signal queued
// with a sender of its choosing is not trusted either way.
TEST(StopSignals, TheUsersSignalStopsTheWindowAQueuedOneIsIgnored) {
  TStopSignals stops;
  const THostedLineup none;
  kill(getpid(), SIGTERM);
  std::optional<TStopSignals::TSignal> signal = NextStop(stops);
  ASSERT_TRUE(signal);
  EXPECT_EQ(signal->signal, SIGTERM);
  EXPECT_EQ(signal->code, SI_USER);
  EXPECT_EQ(signal->sender, getpid());
  EXPECT_EQ(JudgeStopSignal(*signal, none, "5").kind, TStopVerdict::Stop);

  // From the terminal: the kernel's, with no sender.
  const TStopSignals::TSignal hangUp{SIGHUP, SI_KERNEL, 0};
  EXPECT_EQ(JudgeStopSignal(hangUp, none, "5").kind, TStopVerdict::Stop);

  sigqueue(getpid(), SIGINT, sigval{});
  signal = NextStop(stops);
  ASSERT_TRUE(signal);
  EXPECT_EQ(signal->code, SI_QUEUE);
  const TStopVerdict queued = JudgeStopSignal(*signal, none, "5");
  EXPECT_EQ(queued.kind, TStopVerdict::Ignore);
  EXPECT_EQ(queued.text, "skitterun: ignored Interrupt (SIGINT) queued in the name of pid " +
                             std::to_string(getpid()) +
                             ": the window stops for kill, Ctrl+C or a hang-up.");
}

struct TSenderCase {
  const char* brain;
  int signal;
  int slot;  // 0: a process the brain let go of
};

// A brain's process that signals the program, from its host, a child in the host's group or a
// daemon handed over to the program: the signal is that brain's fault, not a stop.
TEST(StopSignals, ABrainsSignalIsThatSlotsFault) {
  const TSenderCase cases[] = {
      {"Signaller1", SIGTERM, 3},
      {"Signaller2", SIGHUP, 3},
      {"Signaller3", SIGINT, 0},
  };
  for (const TSenderCase& c : cases) {
    SCOPED_TRACE(c.brain);
    const TOrphanKeeper orphans;  // the daemon is handed to this process, as to the window
    TStopSignals stops;
    TBrainFolder folder;
    folder.FillSlots(TestBrain("Counter"));
    folder.Copy(TestBrain(c.brain), "Red.so");
    THostSettings settings;
    settings.program = BRAIN_HOST_PROGRAM;
    THostedLineup lineup = StartBrainHosts({folder.Path()}, settings);
    EXPECT_EQ(lineup[2]->Reset(), "Signaller");
    const std::optional<TStopSignals::TSignal> signal = NextStop(stops);
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->signal, c.signal);
    const TStopVerdict verdict = JudgeStopSignal(*signal, lineup, "12");
    EXPECT_EQ(verdict.kind, TStopVerdict::Fault);
    EXPECT_EQ(verdict.slot, c.slot);
    const std::string sent = " sent the window " + SignalText(c.signal) +
                             " at turn 12; the window does not stop for a brain.";
    EXPECT_EQ(verdict.text, c.slot ? "The brain of ant #3 (Red.so)" + sent
                                   : "A process that a brain started and let go of (pid " +
                                         std::to_string(signal->sender) + ")" + sent);
    // None of the others is taken for the sender.
    for (int slot : {1, 2, 4, 5, 6}) EXPECT_NE(lineup[slot - 1]->HostPid(), signal->sender);
  }
}

}  // namespace
}  // namespace skitterun
