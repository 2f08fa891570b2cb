#include "plugin/brain_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "plugin/brain_library.h"
#include "sandbox/sandbox.h"
#include "support/brain_folder.h"

namespace skitterun {
namespace {

using namespace std::chrono_literals;
using namespace test;

THostSettings TestSettings() {
  THostSettings settings;
  settings.program = BRAIN_HOST_PROGRAM;
  settings.turn = [] { return std::string("7"); };
  return settings;
}

// Whether any process of the group led by `pid` is left.
bool GroupAlive(pid_t pid) {
  return kill(-pid, 0) == 0 || errno != ESRCH;
}

// Orphans are reparented to this process, so that their ends are reaped here whatever init does.
void AdoptOrphans() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void WaitUntilGone(pid_t pid) {
  for (int i = 0; i < 1000 && GroupAlive(pid); ++i) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(2ms);
  }
}

// Waits for slow calls as the window would, or stops them.
class TWatcher final : public TSlowCallWatcher {
 public:
  explicit TWatcher(bool stop) : stop_(stop) {}
  bool Wait(const TSlowCall& call) override {
    calls.push_back(call);
    if (stop_) return false;
    pollfd polled{call.fd, POLLIN, 0};
    return poll(&polled, 1, 10000) == 1;
  }
  std::vector<TSlowCall> calls;

 private:
  bool stop_;
};

// Settings whose slow calls go to `watcher` once `patience` runs out.
THostSettings WatchedSettings(TWatcher& watcher, std::chrono::milliseconds patience) {
  THostSettings settings = TestSettings();
  settings.patience = patience;
  settings.watcher = &watcher;
  return settings;
}

struct TFaultCase {
  const char* brain;
  std::string message;
};

// Each fault at the third call (YouAreFacingAWall) ends that call with an error that says who,
// where and how; the next call reaches a fresh host, whose library starts again without a Reset.
TEST(BrainHost, AFaultEndsTheCallAndTheNextCallReachesAFreshHost) {
  const std::string at = " in YouAreFacingAWall at turn 7";
  const TFaultCase cases[] = {
      {"MisbehaveSEGV", "crashed" + at + ": Segmentation fault (SIGSEGV)."},
      {"MisbehaveFPE", "crashed" + at + ": Floating point exception (SIGFPE)."},
      {"MisbehaveABORT", "crashed" + at + ": Aborted (SIGABRT) at misbehaving_brain.c:" +
                             std::to_string(SourceLine("misbehaving_brain.c", "abort();")) +
                             " in Misbehave()."},
      {"MisbehaveEXIT0", "exited with status 0" + at + "."},
      {"MisbehaveCLOSE", "closed its connection to the program" + at + "."},
      {"MisbehaveHANG", "was stopped" + at + " after thinking for 0 s."},
      {"Thrower", "threw an exception" + at + ": walls are not my thing."},
  };
  AdoptOrphans();
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.brain);
    TWatcher stopper(true);
    const THostSettings settings = WatchedSettings(stopper, 50ms);
    THostedBrain brain(3, TestBrain(c.brain), settings);
    brain.Bind();
    const pid_t first = brain.HostPid();
    std::vector<int> watched;
    brain.SetOutputWatch([&watched](int fd) { watched.push_back(fd); });
    const int firstOutput = brain.OutputFd();
    const std::string expected =
        "The brain of ant #3 (" + std::string(c.brain) + ".so) " + c.message;
    const auto third = [&] {
      try {
        brain.YouAreFacingAWall();
        ADD_FAILURE() << "no fault";
      } catch (const TBrainError& e) {
        EXPECT_EQ(e.what(), expected);
      }
    };
    EXPECT_FALSE(brain.Reset().empty());
    EXPECT_FALSE(brain.Reset().empty());
    third();
    EXPECT_NE(brain.HostPid(), first);
    // The old socket's watch ends before it closes, and the fresh host's begins.
    EXPECT_EQ(watched, (std::vector<int>{firstOutput, -1, brain.OutputFd()}));
    WaitUntilGone(first);
    EXPECT_FALSE(GroupAlive(first));
    // A fresh library counts from one again: two calls pass, and the third misbehaves again.
    EXPECT_FALSE(brain.Reset().empty());
    EXPECT_FALSE(brain.Reset().empty());
    third();
  }
}

// A copy of the host that the brain forks and that comes back from the call is its call's fault,
// and never answers: the next call reaches a fresh host. A copy that runs another program is none.
// A crash names its place: the source line and function from the library's debug information,
// or the library, offset and function from its symbols; the inspector hears the frames too.
TEST(BrainHost, ACrashSaysWhereItHappened) {
  const char* brains[] = {"CrashSiteDebug", "CrashSitePlain"};
  for (const std::string brain : brains) {
    SCOPED_TRACE(brain);
    const THostSettings settings = TestSettings();
    THostedBrain hosted(3, TestBrain(brain), settings);
    hosted.Bind();
    EXPECT_FALSE(hosted.Reset().empty());
    EXPECT_EQ(hosted.YouAreNotFacingAWall(), 'A');
    try {
      hosted.YouAreFacingAWall();
      ADD_FAILURE() << "no crash";
    } catch (const TBrainError& e) {
      const std::string start = "The brain of ant #3 (" + brain +
                                ".so) crashed in YouAreFacingAWall at turn 7: Segmentation fault "
                                "(SIGSEGV)" +
                                CrashSitePlace(brain, brain + ".so");
      EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start);
      EXPECT_TRUE(std::string(e.what()).ends_with(" in Step().")) << e.what();
      ASSERT_GE(e.Frames().size(), 2u);
      EXPECT_TRUE(e.Frames()[0].starts_with(CrashSitePlace(brain, brain + ".so").substr(4)))
          << e.Frames()[0];
      // Its caller, the entry point, is the next frame.
      EXPECT_NE(e.Frames()[1].find("YouAreFacingAWall"), std::string::npos) << e.Frames()[1];
    }
  }
  // As the library loads: its binding fails, and says where.
  const THostSettings settings = TestSettings();
  THostedBrain loading(3, TestBrain("CrashSiteLoading"), settings);
  try {
    loading.Bind();
    ADD_FAILURE() << "bound";
  } catch (const TBrainBindError& e) {
    EXPECT_TRUE(
        std::string(e.what()).ends_with(" crashed while loading: Segmentation fault (SIGSEGV)" +
                                        CrashSitePlace("CrashSiteDebug", "") + "."))
        << e.what();
  }
}

TEST(BrainHost, ACopyOfTheHostThatComesBackFromTheCallIsItsFault) {
  AdoptOrphans();
  THostSettings settings = TestSettings();
  THostedBrain brain(3, TestBrain("Returner"), settings);
  brain.Bind();
  const pid_t first = brain.HostPid();
  EXPECT_EQ(brain.Reset(), "Returner");
  for (int answer = 1; answer < 5; ++answer) EXPECT_EQ(brain.YouAreFacingAWall(), 'R');
  try {
    brain.YouAreFacingAWall();  // the fifth
    ADD_FAILURE() << "no fault";
  } catch (const TBrainError& e) {
    EXPECT_STREQ(
        e.what(),
        "The brain of ant #3 (Returner.so) forked a process that returned into the race in "
        "YouAreFacingAWall at turn 7.");
  }
  EXPECT_NE(brain.HostPid(), first);
  WaitUntilGone(first);
  EXPECT_FALSE(GroupAlive(first));
  for (int answer = 1; answer < 5; ++answer) EXPECT_EQ(brain.YouAreNotFacingAWall(), 'A');

  THostedBrain runner(3, TestBrain("ExecReturner"), settings);
  runner.Bind();
  EXPECT_EQ(runner.Reset(), "Returner");
  for (int answer = 1; answer <= 10; ++answer) EXPECT_EQ(runner.YouAreFacingAWall(), 'R');
}

// Bytes a brain writes into its host's socket itself are no reply (garbage, a forged frame), and a
// socket it closes or replaces answers no more: the call they came in is the fault.
TEST(BrainHost, WhatABrainDoesToItsHostsSocketIsAFaultOfItsCall) {
  const std::string at = " in YouAreFacingAWall at turn 7.";
  const TFaultCase cases[] = {
      {"HostileGarbage", "sent a malformed reply" + at},
      {"HostileError", "sent a malformed reply" + at},
      {"HostileDup2", "closed its connection to the program" + at},
  };
  AdoptOrphans();
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.brain);
    THostSettings settings = TestSettings();
    THostedBrain brain(3, TestBrain(c.brain), settings);
    brain.Bind();
    for (int call = 1; call < 10; ++call) EXPECT_EQ(brain.YouAreFacingAWall(), 'L');
    try {
      brain.YouAreFacingAWall();  // its tenth call
      ADD_FAILURE() << "no fault";
    } catch (const TBrainError& e) {
      EXPECT_EQ(e.what(), "The brain of ant #3 (" + std::string(c.brain) + ".so) " + c.message);
    }
    EXPECT_EQ(brain.YouAreFacingAWall(), 'L');  // a fresh host
  }
}

// The page a host shares with the program is the brain's to write on too: whatever it writes there,
// the call it wrote in answers as the brain answered or ends as its fault, and no other call hears
// of it.
TEST(BrainHost, WhatABrainWritesOnItsPageReachesNoOtherCall) {
  TWatcher stopper(true);
  const THostSettings settings = WatchedSettings(stopper, 1s);
  THostedBrain brain(3, TestBrain("HostilePage"), settings);
  brain.Bind();
  for (int call = 1; call < 10; ++call) EXPECT_EQ(brain.YouAreFacingAWall(), 'L');
  const pid_t host = brain.HostPid();
  try {
    EXPECT_EQ(brain.YouAreFacingAWall(), 'L');  // its tenth call
  } catch (const TBrainError& e) {
    // After about the patience: a second, or a moment less.
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "The brain of ant #3 (HostilePage.so) was stopped in YouAreFacingAWall at turn 7 after "
        "thinking for "))
        << e.what();
    EXPECT_NE(brain.HostPid(), host);
  }
  // A fresh host's brain would write over its page again at its own tenth call.
  for (int call = 1; call < 10; ++call) EXPECT_EQ(brain.YouAreNotFacingAWall(), 'L');
}

TEST(BrainHost, ASlowCallIsWaitedForAndItsAnswerTaken) {
  TWatcher waiter(false);
  const THostSettings settings = WatchedSettings(waiter, 50ms);
  THostedBrain brain(5, TestBrain("MisbehaveSLOW"), settings);
  brain.Bind();
  brain.Reset();
  brain.YouAreFacingAWall();
  EXPECT_EQ(brain.YouAreNotFacingAWall(), 'A');  // the third call takes 400 ms
  ASSERT_EQ(waiter.calls.size(), 1u);
  EXPECT_EQ(waiter.calls[0].slot, 5);
  EXPECT_EQ(waiter.calls[0].file, "MisbehaveSLOW.so");
  EXPECT_EQ(waiter.calls[0].entry, "YouAreNotFacingAWall");
  EXPECT_EQ(waiter.calls[0].turn, "7");
  EXPECT_EQ(brain.YouAreNotFacingAWall(), 'A');  // fast again, not asked about
  EXPECT_EQ(waiter.calls.size(), 1u);
}

TEST(BrainHost, WhatABrainPrintsArrivesLineByLineUnderItsSlot) {
  THostSettings settings = TestSettings();
  std::vector<std::pair<int, std::string>> lines;
  settings.output = [&lines](int slot, std::string_view line) { lines.emplace_back(slot, line); };
  THostedBrain brain(2, TestBrain("MisbehavePRINT"), settings);
  brain.Bind();
  brain.Reset();
  brain.YouAreFacingAWall();
  for (int i = 0; i < 100 && lines.size() < 4; ++i) {
    std::this_thread::sleep_for(2ms);
    brain.DrainOutput();
  }
  using TLine = std::pair<int, std::string>;
  EXPECT_EQ(lines, (std::vector<TLine>{{2, "out 0"}, {2, "err 0"}, {2, "out 1"}, {2, "err 1"}}));
}

// A sandboxed host binds its brain from its folder, which the brain reads but no other; a
// forbidden call ends the host in that call, the fault the brain's, with a line naming the call
// under its slot.
TEST(BrainHost, ASandboxedHostKeepsItsBrainToItsOwnFolder) {
  if (const std::string missing = SandboxMissing(ProbeSandbox()); !missing.empty())
    GTEST_SKIP() << "no sandbox here: " << missing;
  const TBrainFolder own, other;
  other.Write("secret.txt", "another brain's");
  own.Copy(TestBrain("HostileRead"), "Green.so");
  own.Copy(TestBrain("HostileSocket"), "Blue.so");
  own.Write("hostile-target.txt", (other / "secret.txt").string() + "\n");
  THostSettings settings = TestSettings();
  settings.sandbox = true;
  std::vector<std::pair<int, std::string>> lines;
  settings.output = [&lines](int slot, std::string_view line) { lines.emplace_back(slot, line); };
  THostedBrain reader(4, own / "Green.so", settings), caller(5, own / "Blue.so", settings);
  reader.Bind();
  caller.Bind();
  // The tenth call reads, or makes its forbidden call.
  for (int call = 1; call < 10; ++call) {
    EXPECT_EQ(reader.Reset(), "Hostile");
    EXPECT_EQ(caller.Reset(), "Hostile");
  }
  reader.Reset();
  EXPECT_EQ(reader.Reset(), "Hostile denied");
  try {
    caller.Reset();
    ADD_FAILURE() << "no fault";
  } catch (const TBrainError& e) {
    EXPECT_EQ(e.what(), std::string("The brain of ant #5 (Blue.so) crashed in Reset while being "
                                    "placed: Bad system call (SIGSYS)."));
  }
  for (int i = 0; i < 100 && lines.size() < 2; ++i) {
    std::this_thread::sleep_for(2ms);
    caller.DrainOutput();
  }
  using TLine = std::pair<int, std::string>;
  EXPECT_EQ(lines, (std::vector<TLine>{
                       {5, "made a forbidden system call (socket)"},
                       {5, "Crashed while being placed in Reset: Bad system call (SIGSYS)"}}));
}

// The word that a call is coming never holds the call up, however far ahead it said the call
// would be, and gets no reply that a call could take for its answer.
TEST(BrainHost, ACallComesWhenItComesWhateverTheHostWasTold) {
  TWatcher stopper(true);
  const THostSettings settings = WatchedSettings(stopper, 2s);
  THostedBrain told(1, TestBrain("Counter"), settings);
  THostedBrain untold(2, TestBrain("Counter"), settings);
  told.Bind();
  untold.Bind();
  EXPECT_EQ(told.Reset(), untold.Reset());
  for (const auto soon : {std::chrono::microseconds(0), std::chrono::microseconds(1500),
                          std::chrono::microseconds(std::chrono::minutes(10))}) {
    SCOPED_TRACE(soon.count());
    told.GetReady(soon);
    told.GetReady(soon);
    EXPECT_EQ(told.YouAreFacingAWall(), untold.YouAreFacingAWall());
    EXPECT_EQ(told.YouAreNotFacingAWall(), untold.YouAreNotFacingAWall());
  }
  // Calls that find the host looking, just stopped or asleep, told of or not: each reaches the
  // brain once, as the count in its name shows.
  const std::chrono::microseconds pauses[] = {0us, 20us, 45us, 200us, 600us, 2ms};
  const std::chrono::microseconds toldOf[] = {0us, 100us, 700us, 1ms, 5ms};
  for (int call = 0; call < 300; ++call) {
    if (call % 3 == 0) told.GetReady(toldOf[call % 5]);
    std::this_thread::sleep_for(pauses[call * 7 % 6]);
    EXPECT_EQ(told.YouAreFacingAWall(), 'L');
  }
  EXPECT_EQ(told.Reset(), "Z\xC3\xA4hler 306");
  EXPECT_TRUE(stopper.calls.empty());
}

// Without a listener the lines go to the program's standard error, each under its slot.
TEST(BrainHost, PrintedLinesReachStandardErrorPrefixedWithTheirSlot) {
  int captured[2];
  ASSERT_EQ(pipe2(captured, O_NONBLOCK), 0);
  const int saved = dup(STDERR_FILENO);
  dup2(captured[1], STDERR_FILENO);
  {
    const THostSettings settings = TestSettings();
    THostedBrain brain(3, TestBrain("MisbehavePRINT"), settings);
    brain.Bind();
    brain.Reset();
  }  // a host's last lines are passed on when it stops
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(captured[1]);
  char text[256] = {};
  const ssize_t got = read(captured[0], text, sizeof text - 1);
  close(captured[0]);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
            "[3 Red] out 0\n[3 Red] err 0\n");
}

// The brain's answer only comes once its output is read, so a brain that prints more than a pipe
// holds in one call would hang if nobody read it while waiting.
TEST(BrainHost, ABrainThatPrintsALotNeverBlocks) {
  THostSettings settings = TestSettings();
  std::size_t bytes = 0;
  settings.output = [&bytes](int, std::string_view line) { bytes += line.size() + 1; };
  THostedBrain brain(1, TestBrain("MisbehavePRINT"), settings);
  brain.Bind();
  for (int i = 0; i < 20000; ++i) brain.YouAreFacingAWall();
  brain.DrainOutput();
  EXPECT_GT(bytes, 200000u);
}

// Everything there is to read on `fd` now.
std::string ReadWhatIsThere(int fd) {
  std::string text;
  char chunk[1 << 16];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

// Standard error is a pipe nobody reads, as under a paused pager: the brain's lines wait up to the
// bound and the rest are dropped, the calls go on, and once the pager reads again a line says how
// many were lost, in their place.
TEST(BrainHost, AStandardErrorNobodyReadsHoldsNothingUp) {
  int unread[2];
  ASSERT_EQ(pipe2(unread, O_CLOEXEC), 0);
  const TFd reader(unread[0]), writer(unread[1]);
  constexpr std::size_t Bound = 1 << 16;
  TErrorLines errors(writer.get(), Bound);
  THostSettings settings = TestSettings();
  settings.errors = &errors;
  {
    THostedBrain brain(3, TestBrain("MisbehavePRINT"), settings);
    brain.Bind();
    // Two lines a call, ten bytes each and more: about 60 times what the pipe and the bound hold.
    for (int call = 0; call < 20000; ++call) brain.YouAreFacingAWall();
  }
  EXPECT_LE(errors.Waiting(), Bound);
  const std::uint64_t dropped = errors.Dropped();
  EXPECT_GT(dropped, 30000u);

  fcntl(reader.get(), F_SETFL, O_NONBLOCK);
  std::string text = ReadWhatIsThere(reader.get());
  for (int round = 0; round < 10 && errors.Waiting() > 0; ++round) {
    errors.Flush();
    text += ReadWhatIsThere(reader.get());
  }
  errors.Flush();  // the room is there now: the notice
  text += ReadWhatIsThere(reader.get());
  EXPECT_EQ(errors.Dropped(), 0u);
  EXPECT_EQ(errors.Waiting(), 0u);

  // The lines kept are the first ones, whole and in order, then the notice.
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "skitterun: standard error was not read: " + std::to_string(dropped) +
                              " lines dropped.");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string expected =
        std::string("[3 Red] ") + (i % 2 ? "err " : "out ") + std::to_string(i / 2);
    ASSERT_EQ(lines[i], expected) << i;
  }
  EXPECT_EQ(lines.size() - 1 + dropped, 40000u);

  errors.Write("after\n");  // lines are written again as they come
  EXPECT_EQ(ReadWhatIsThere(reader.get()), "after\n");
}

TEST(BrainHost, NothingOfAHostSurvivesIt) {
  AdoptOrphans();
  pid_t host = -1;
  {
    THostSettings settings = TestSettings();
    THostedBrain brain(4, TestBrain("MisbehaveFORK"), settings);
    brain.Bind();
    host = brain.HostPid();
    brain.Reset();
    brain.YouAreFacingAWall();
    brain.YouAreFacingAWall();  // forks a child that sleeps for good
    ASSERT_TRUE(GroupAlive(host));
  }
  WaitUntilGone(host);
  EXPECT_FALSE(GroupAlive(host));
}

// This process's children that have ended and wait to be reaped.
std::vector<pid_t> Zombies() {
  std::vector<pid_t> zombies;
  for (const pid_t pid : ChildProcesses()) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t name = line.rfind(')');
    if (name != std::string::npos && line.compare(name + 1, 2, " Z") == 0) zombies.push_back(pid);
  }
  return zombies;
}

// Every crash restarts the host; nothing of the ended one (its watchdog, handed to this process as
// the host ends) is left waiting for the exit.
TEST(BrainHost, RestartedHostsLeaveNoZombies) {
  AdoptOrphans();
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  ASSERT_TRUE(Zombies().empty());
  THostSettings settings = TestSettings();
  THostedBrain brain(3, TestBrain("EarlyCrasher"), settings);
  brain.Bind();
  std::vector<pid_t> hosts;
  for (int crash = 0; crash < 10; ++crash) {
    hosts.push_back(brain.HostPid());
    EXPECT_THROW(brain.YouAreFacingAWall(), TBrainError);
  }
  EXPECT_EQ(Zombies(), std::vector<pid_t>{});
  for (const pid_t host : hosts) EXPECT_FALSE(GroupAlive(host)) << host;
}

// A daemon a brain starts leaves its host's group and session, out of reach of the group's end:
// it is handed to the program instead, which ends it as it ends.
TEST(BrainHost, WhatABrainLetsGoOfEndsWithTheProgram) {
  std::vector<pid_t> adopted;
  {
    const TOrphanKeeper orphans;
    pid_t host = -1;
    {
      THostSettings settings = TestSettings();
      THostedBrain brain(2, TestBrain("EscapingForker"), settings);
      brain.Bind();
      host = brain.HostPid();
      brain.Reset();  // forks, and the child forks the daemon and ends
      for (int i = 0; i < 1000 && ChildProcesses().size() < 2; ++i) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(2ms);
      }
    }
    WaitUntilGone(host);
    adopted = ChildProcesses();
    ASSERT_EQ(adopted.size(), 1u) << "the daemon, and only it, handed to the program";
    EXPECT_EQ(kill(adopted[0], 0), 0);
  }
  EXPECT_TRUE(kill(adopted[0], 0) != 0 && errno == ESRCH);
  EXPECT_TRUE(ChildProcesses().empty());
}

// The program is killed outright: its hosts and their brains' children still go.
TEST(BrainHost, NothingOfAHostSurvivesTheProgramKilled) {
  AdoptOrphans();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t program = fork();
  if (program == 0) {
    close(report[0]);
    THostSettings settings = TestSettings();
    THostedBrain brain(4, TestBrain("MisbehaveFORK"), settings);
    brain.Bind();
    brain.Reset();
    brain.YouAreFacingAWall();
    brain.YouAreFacingAWall();
    const pid_t host = brain.HostPid();
    if (write(report[1], &host, sizeof host) != sizeof host) _exit(1);
    pause();
    _exit(0);
  }
  close(report[1]);
  pid_t host = -1;
  ASSERT_EQ(read(report[0], &host, sizeof host), static_cast<ssize_t>(sizeof host));
  close(report[0]);
  ASSERT_TRUE(GroupAlive(host));
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
  WaitUntilGone(host);
  EXPECT_FALSE(GroupAlive(host));
}

// A host runs a sealed copy of its slot file: writing over the file in place (a brain doing it to
// another slot's file, an author's cp) changes nothing under the brain, which keeps its state and
// answers; the file is new to FileChanged, to be bound at the next placement. dladdr still names
// the slot file.
TEST(BrainHost, ASlotFileWrittenOverInPlaceNeverReachesItsRunningBrain) {
  TBrainFolder folder;
  folder.Copy(TestBrain("Counter"), "Red.so");
  folder.Copy(TestBrain("Locator"), "Blue.so");
  THostSettings settings = TestSettings();
  THostedBrain brain(3, folder / "Red.so", settings);
  brain.Bind();
  THostedBrain locator(5, folder / "Blue.so", settings);
  locator.Bind();
  EXPECT_EQ(locator.Reset(), (folder / "Blue.so").string());
  const pid_t host = brain.HostPid();
  EXPECT_EQ(brain.YouAreFacingAWall(), 'L');
  EXPECT_EQ(brain.Reset(), "Z\xC3\xA4hler 1");

  for (const char* name : {"Red.so", "Blue.so"}) {
    std::ifstream other(TestBrain("Thrower"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(other)), {});
    ASSERT_FALSE(bytes.empty());
    std::ofstream over(folder / name, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(over);
    over.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    over.close();
    std::filesystem::resize_file(folder / name, 100);  // and cut it short
  }
  EXPECT_EQ(brain.YouAreFacingAWall(), 'L');
  EXPECT_EQ(brain.YouAreNotFacingAWall(), 'A');
  EXPECT_EQ(brain.Reset(), "Z\xC3\xA4hler 3");
  EXPECT_EQ(brain.HostPid(), host);
  EXPECT_TRUE(brain.FileChanged());
  EXPECT_EQ(locator.Reset(), (folder / "Blue.so").string());
}

TEST(BrainHost, AReplacedFileIsBoundAfreshAndABadOneKeepsTheOldBrain) {
  TBrainFolder folder;
  folder.Copy(TestBrain("Counter"), "Red.so");
  THostSettings settings = TestSettings();
  THostedBrain brain(3, folder / "Red.so", settings);
  brain.Bind();
  EXPECT_FALSE(brain.FileChanged());
  brain.YouAreFacingAWall();
  EXPECT_EQ(brain.Reset(), "Z\xC3\xA4hler 1");

  // A rebuild writes a new file under the same name.
  folder.Copy(TestBrain("Thrower"), "new.so");
  std::filesystem::rename(folder / "new.so", folder / "Red.so");
  EXPECT_TRUE(brain.FileChanged());
  brain.Rebind();
  EXPECT_FALSE(brain.FileChanged());
  EXPECT_EQ(brain.Reset(), "Thrower");

  folder.Write("bad.so", "not a library");
  std::filesystem::rename(folder / "bad.so", folder / "Red.so");
  EXPECT_TRUE(brain.FileChanged());
  try {
    brain.Rebind();
    ADD_FAILURE() << "bound a text file";
  } catch (const TBrainBindError& e) {
    EXPECT_NE(std::string(e.what()).find("Slot 3 (Red): "), std::string::npos) << e.what();
  }
  EXPECT_EQ(brain.Reset(), "Thrower");
}

TEST(BrainHost, StartUpReportsEverySlotThatCannotBeBound) {
  TBrainFolder folder;
  folder.FillSlots(TestBrain("Counter"));
  folder.Copy(TestBrain("MisbehaveCTOR_SEGV"), "Red.so");
  std::filesystem::remove(folder / "Blue.so");
  folder.Write("Fuchsia.so", "not a library");
  const THostSettings settings = TestSettings();
  try {
    StartBrainHosts({folder.Path()}, settings);
    FAIL() << "started";
  } catch (const TBrainBindError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("3 of the 6 brain libraries could not be bound"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  Slot 3 (Red): " + (folder / "Red.so").string() +
                        " crashed while loading: Segmentation fault (SIGSEGV).\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Slot 5 (Blue): Blue.so was not found.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Slot 6 (Fuchsia): "), std::string::npos) << text;
    EXPECT_LT(text.find("Slot 3"), text.find("Slot 5"));
  }

  // Without the host program no slot can start: that is the one thing to say.
  THostSettings hostless = TestSettings();
  hostless.program = folder / "skitterun-brain-host";
  try {
    StartBrainHosts({folder.Path()}, hostless);
    FAIL() << "started";
  } catch (const TBrainBindError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Skitterun cannot start: its brain host " +
                                                  hostless.program.string() +
                                                  " cannot be run: No such file or directory."))
        << e.what();
  }
}

// Links to one file are six instances all the same: each slot is a process of its own.
TEST(BrainHost, EachSlotIsItsOwnInstanceWhateverLinksItsFilesAre) {
  TBrainFolder folder;
  folder.Copy(TestBrain("Counter"), "Black.so");
  for (int slot = 2; slot <= SlotCount; ++slot)
    std::filesystem::create_hard_link(folder / "Black.so", folder / BrainFileName(slot));
  const THostSettings settings = TestSettings();
  THostedLineup lineup = StartBrainHosts({folder.Path()}, settings);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    for (int i = 0; i < slot; ++i) lineup[static_cast<std::size_t>(slot - 1)]->YouAreFacingAWall();
  }
  for (int slot = 1; slot <= SlotCount; ++slot) {
    EXPECT_EQ(lineup[static_cast<std::size_t>(slot - 1)]->Reset(),
              "Z\xC3\xA4hler " + std::to_string(slot));
  }
}

}  // namespace
}  // namespace skitterun
