#include "runner/worker_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace skitterun {
namespace {

using namespace std::chrono_literals;

// A frame as a worker sends it (kind, job number, length, payload), with a job number the parent
// never gave, as a brain that read the source might write it.
std::string ForgedFrame(std::uint8_t kind, std::uint64_t length, const std::string& payload) {
  std::string frame(1, static_cast<char>(kind));
  const std::uint64_t guessed = 1;
  frame.append(reinterpret_cast<const char*>(&guessed), sizeof guessed);
  frame.append(reinterpret_cast<const char*>(&length), sizeof length);
  return frame + payload;
}

// What a brain may do to the worker's socket, descriptor 3.
void Tamper(const std::string& deed) {
  const auto write3 = [](const std::string& bytes) {
    EXPECT_EQ(write(3, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  if (deed == "error") {
    write3(ForgedFrame(3, 6, "forged"));
  } else if (deed == "huge") {
    write3(ForgedFrame(2, std::uint64_t{1} << 62, ""));
  } else if (deed == "stale") {
    write3(ForgedFrame(2, 4, "done"));
  } else if (deed == "garbage") {
    write3("xyz");
  } else if (deed == "descriptor") {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* part = CMSG_FIRSTHDR(&message);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int));
    const int passed = STDERR_FILENO;
    std::memcpy(CMSG_DATA(part), &passed, sizeof passed);
    EXPECT_EQ(sendmsg(3, &message, 0), 1);
  } else if (deed == "signal") {
    kill(getpid(), SIGIO);  // harmless: the socket is untouched
  } else if (deed == "close") {
    close(3);
  } else if (deed == "dup2") {
    dup2(open("/dev/null", O_WRONLY), 3);
  }
}

// Sleeps until killed, as a brain's forgotten child would.
[[noreturn]] void Linger() {
  for (;;) pause();
}

// Jobs are commands: "echo X", "sleep MS X", "abort", "segv", "exit N", "hang", "throw", "fds",
// "tamper DEED X" (Tamper, then on with other numbers for a while), "fork-first X" (a copy of the
// worker answers at once, the worker later), "fork-masked X" (the same with the worker's signals
// from its socket blocked, so only the parent can tell the copy), "fork-late X" (the worker
// answers at once, its copy later), "stray X" (a child in the worker's group), "daemon X" (a
// grandchild in a session of its own); the last two answer the pid; "long N X" answers N more
// bytes than "echo X", "kill X" is killed at once. Before any of them the task publishes activity
// 40 + the job's last digit and step 7.
std::string Obey(const std::string& job, TWorkerStatus& status) {
  status.activity.store(40 + static_cast<std::uint32_t>(job.back() - '0'));
  status.step.store(7);
  std::istringstream in(job);
  std::string command;
  in >> command;
  if (command == "sleep") {
    int ms = 0;
    in >> ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  } else if (command == "abort") {
    std::abort();
  } else if (command == "segv") {
    std::signal(SIGSEGV, SIG_DFL);  // not the sanitizer's report, which exits instead
    std::raise(SIGSEGV);
  } else if (command == "exit") {
    int code = 0;
    in >> code;
    std::exit(code);
  } else if (command == "hang") {
    Linger();
  } else if (command == "kill") {
    kill(getpid(), SIGKILL);
    Linger();
  } else if (command == "long") {
    std::size_t size = 0;
    in >> size;
    std::string rest;
    std::getline(in, rest);
    return "done" + std::string(size, 'y') + rest;
  } else if (command == "throw") {
    throw std::runtime_error("the task gave up");
  } else if (command == "fds") {
    std::vector<int> listed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      listed.push_back(std::stoi(entry.path().filename().string()));
    }
    std::string open;  // without the listing's own descriptor, closed by now
    for (const int fd : listed) {
      if (fcntl(fd, F_GETFD) >= 0) open += std::to_string(fd) + " ";
    }
    struct stat out {
    }, err{};
    fstat(STDOUT_FILENO, &out);
    fstat(STDERR_FILENO, &err);
    return open + (out.st_ino == err.st_ino && out.st_dev == err.st_dev ? "same" : "apart");
  } else if (command == "tamper") {
    std::string deed;
    in >> deed;
    Tamper(deed);
    // The parent notices a moment later; the culprit is the job that was running.
    status.activity.store(99);
    status.step.store(8);
    std::this_thread::sleep_for(50ms);
  } else if (command.starts_with("fork-")) {
    if (command == "fork-masked") {
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      sigprocmask(SIG_BLOCK, &io, nullptr);
    }
    const bool copyFirst = command != "fork-late";
    const pid_t copy = fork();
    std::this_thread::sleep_for(copy == 0 ? (copyFirst ? 0ms : 200ms) : (copyFirst ? 300ms : 0ms));
  } else if (command == "stray") {
    const pid_t child = fork();
    if (child == 0) Linger();
    return std::to_string(child);
  } else if (command == "daemon") {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      const pid_t grandchild = fork();
      if (grandchild == 0) Linger();
      (void)!write(ends[1], &grandchild, sizeof grandchild);
      _exit(0);
    }
    pid_t grandchild = 0;
    (void)!read(ends[0], &grandchild, sizeof grandchild);
    waitpid(child, nullptr, 0);
    close(ends[0]);
    close(ends[1]);
    return std::to_string(grandchild);
  }
  std::string rest;
  std::getline(in, rest);
  return "done" + rest;
}

struct TRun {
  std::vector<std::uint64_t> order;
  std::vector<TJobResult> results;
  std::size_t mostAhead = 0;
};

TRun RunJobs(const std::vector<std::string>& jobs, TWorkerPool::TSettings settings,
             TWorkerPool::TStart start = {}) {
  TWorkerPool pool(std::move(settings), std::move(start), Obey);
  TRun run;
  std::size_t taken = 0;
  pool.Run(
      [&]() -> std::optional<std::string> {
        if (taken == jobs.size()) return std::nullopt;
        run.mostAhead = std::max(run.mostAhead, taken - run.order.size());
        return jobs[taken++];
      },
      [&](std::uint64_t job, TJobResult result) {
        run.order.push_back(job);
        run.results.push_back(std::move(result));
      });
  return run;
}

TEST(WorkerPool, AnswersComeInJobOrderWhicheverFinishesFirst) {
  std::vector<std::string> jobs;
  for (int i = 0; i < 16; ++i)
    jobs.push_back("sleep " + std::to_string((16 - i) * 3) + " " + std::to_string(i));
  const TRun run = RunJobs(jobs, {.workers = 4, .timeLimit = 10s, .ahead = 5, .tick = {}});
  ASSERT_EQ(run.order.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(run.order[i], i);
    EXPECT_EQ(run.results[i].answer, "done " + std::to_string(i)) << i;
  }
  // Memory stays bounded: never more than `ahead` jobs beyond the oldest unanswered one.
  EXPECT_LE(run.mostAhead, 5u);
}

TEST(WorkerPool, AJobThatCrashesHangsOrThrowsCostsOnlyItsOwnAnswer) {
  const struct {
    const char* job;
    TJobFailure::TKind kind;
    int code;
    const char* text;
  } failing[] = {
      {"abort 1", TJobFailure::Signal, SIGABRT, ""},
      {"segv 2", TJobFailure::Signal, SIGSEGV, ""},
      {"exit 3", TJobFailure::Exit, 3, ""},
      {"hang 4", TJobFailure::TimeLimit, 0, ""},
      {"throw 5", TJobFailure::Error, 0, "the task gave up"},
  };
  std::vector<std::string> jobs;
  for (const auto& f : failing) {
    jobs.push_back(f.job);
    jobs.push_back("echo " + std::to_string(jobs.size()));
  }
  const TRun run = RunJobs(jobs, {.workers = 2, .timeLimit = 1s, .ahead = 0, .tick = {}});
  ASSERT_EQ(run.results.size(), jobs.size());
  for (std::size_t i = 0; i < std::size(failing); ++i) {
    const TJobResult& lost = run.results[2 * i];
    ASSERT_FALSE(lost.answer) << failing[i].job;
    EXPECT_EQ(lost.failure.kind, failing[i].kind) << failing[i].job;
    EXPECT_EQ(lost.failure.code, failing[i].code) << failing[i].job;
    EXPECT_EQ(lost.failure.text, failing[i].text) << failing[i].job;
    // What the worker last published survives it.
    EXPECT_EQ(lost.failure.activity, 41 + i) << failing[i].job;
    EXPECT_EQ(lost.failure.step, 7) << failing[i].job;
    EXPECT_EQ(run.results[2 * i + 1].answer, "done " + std::to_string(2 * i + 1))
        << "after " << failing[i].job;
  }
}

// Quick jobs go to a worker many at a time: one that fails deep in such a batch costs only its own
// answer, and the jobs sent behind it are answered by other workers, in order.
TEST(WorkerPool, AJobThatFailsAmongQuickJobsFedAheadCostsOnlyItsOwnAnswer) {
  const std::map<std::size_t, TJobFailure::TKind> failing{{150, TJobFailure::Signal},
                                                          {300, TJobFailure::TimeLimit},
                                                          {301, TJobFailure::Exit},
                                                          {450, TJobFailure::Error}};
  const std::map<TJobFailure::TKind, std::string> commands{{TJobFailure::Signal, "segv"},
                                                           {TJobFailure::TimeLimit, "hang"},
                                                           {TJobFailure::Exit, "exit 3"},
                                                           {TJobFailure::Error, "throw"}};
  std::vector<std::string> jobs;
  for (std::size_t i = 0; i < 600; ++i) {
    const auto f = failing.find(i);
    jobs.push_back(f != failing.end() ? commands.at(f->second) + " " + std::to_string(i)
                                      : "echo " + std::to_string(i));
  }
  for (const int workers : {1, 3}) {
    const TRun run = RunJobs(jobs, {.workers = workers, .timeLimit = 1s, .ahead = 0, .tick = {}});
    ASSERT_EQ(run.results.size(), jobs.size()) << workers;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(run.order[i], i);
      const auto f = failing.find(i);
      if (f == failing.end()) {
        EXPECT_EQ(run.results[i].answer, "done " + std::to_string(i)) << i << " of " << workers;
      } else {
        EXPECT_FALSE(run.results[i].answer) << i << " of " << workers;
        EXPECT_EQ(run.results[i].failure.kind, f->second) << i << " of " << workers;
      }
    }
  }
}

// A worker says little on its socket while it gets through quick jobs: the answers it finished are
// kept where its death cannot take them, so a crash right behind them costs only its own job. An
// answer too long for that room comes by the socket between them, in its place.
TEST(WorkerPool, AWorkerThatDiesKeepsTheAnswersItFinishedBeforeIt) {
  const struct {
    const char* command;
    TJobFailure::TKind kind;
  } crashes[] = {{"segv", TJobFailure::Signal},
                 {"kill", TJobFailure::Signal},
                 {"exit 4", TJobFailure::Exit},
                 {"hang", TJobFailure::TimeLimit}};
  const std::size_t crashAt = 120;
  for (const auto& crash : crashes) {
    for (const bool longAmong : {false, true}) {
      SCOPED_TRACE(std::string(crash.command) + (longAmong ? " after a long answer" : ""));
      std::vector<std::string> jobs;
      for (std::size_t i = 0; i < 130; ++i) {
        const std::string number = std::to_string(i);
        jobs.push_back(i == crashAt                ? std::string(crash.command) + " " + number
                       : longAmong && i % 40 == 39 ? "long 70000 " + number
                                                   : "echo " + number);
      }
      const TRun run = RunJobs(jobs, {.workers = 1, .timeLimit = 2s, .ahead = 0, .tick = {}});
      ASSERT_EQ(run.results.size(), jobs.size());
      for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(run.order[i], i);
        if (i == crashAt) {
          EXPECT_FALSE(run.results[i].answer);
          EXPECT_EQ(run.results[i].failure.kind, crash.kind);
          continue;
        }
        const std::string number = std::to_string(i);
        EXPECT_EQ(run.results[i].answer, jobs[i].starts_with("long")
                                             ? "done" + std::string(70000, 'y') + " " + number
                                             : "done " + number)
            << i;
      }
    }
  }
}

TEST(WorkerPool, DescribesHowAJobWasLost) {
  EXPECT_EQ(DescribeFailure({TJobFailure::Signal, SIGABRT, 0, 0}, 60s),
            "was killed by SIGABRT (Aborted)");
  EXPECT_EQ(DescribeFailure({TJobFailure::Exit, 3, 0, 0}, 60s), "exited with status 3");
  EXPECT_EQ(DescribeFailure({TJobFailure::TimeLimit, 0, 0, 0}, 60s),
            "ran past the time limit of 60 s");
  EXPECT_EQ(DescribeFailure({TJobFailure::TimeLimit, 0, 0, 0}, 250ms),
            "ran past the time limit of 250 ms");
  EXPECT_EQ(DescribeFailure({TJobFailure::Malformed, 0, 0, 0}, 60s), "sent a malformed message");
  EXPECT_EQ(DescribeFailure({TJobFailure::Disconnected, 0, 0, 0}, 60s),
            "closed or replaced its worker's socket");
  EXPECT_EQ(DescribeFailure({TJobFailure::Error, 0, 0, 0, "no room"}, 60s), "failed: no room");
}

TEST(WorkerPool, AFailedStartEndsTheRunWithItsReason) {
  const struct {
    const char* what;
    TWorkerPool::TStart start;
    const char* reason;
  } cases[] = {
      {"start throws", [](TWorkerStatus&) { throw std::runtime_error("no brains here"); },
       "no brains here"},
      {"start crashes", [](TWorkerStatus&) { std::abort(); },
       "a worker stopped before it was ready: it was killed by SIGABRT (Aborted)"},
      {"start hangs", [](TWorkerStatus&) { Linger(); },
       "a worker stopped before it was ready: it ran past the time limit of 1 s"},
      {"start writes garbage", [](TWorkerStatus&) { Tamper("garbage"); },
       "a worker stopped before it was ready: it sent a malformed message"},
      {"start forges an error", [](TWorkerStatus&) { Tamper("error"); },
       "a worker stopped before it was ready: it sent a malformed message"},
      {"start closes its socket", [](TWorkerStatus&) { Tamper("close"); },
       "a worker stopped before it was ready: it closed or replaced its worker's socket"},
  };
  for (const auto& c : cases) {
    std::string reason = "(none)";
    try {
      RunJobs({"echo 0", "echo 1"}, {.workers = 1, .timeLimit = 1s, .ahead = 0, .tick = {}},
              c.start);
    } catch (const TPoolError& e) {
      reason = e.what();
    }
    EXPECT_EQ(reason, c.reason) << c.what;
  }

  // The owner of the pool words it, from what the start last published.
  std::string reason;
  try {
    RunJobs({"echo 0"},
            {.workers = 1,
             .timeLimit = 1s,
             .ahead = 0,
             .tick = {},
             .startFailure =
                 [](const TJobFailure& failure) {
                   return DescribeFailure(failure, 1s) + " at " + std::to_string(failure.activity);
                 }},
            [](TWorkerStatus& status) {
              status.activity.store(12);
              std::raise(SIGKILL);
            });
  } catch (const TPoolError& e) {
    reason = e.what();
  }
  EXPECT_EQ(reason, "was killed by SIGKILL (Killed) at 12");

  // A call of the start (a nonzero activity) is held to the call limit, long before the start's
  // own limit; without an activity the start only has that.
  for (const std::uint32_t activity : {5u, 0u}) {
    std::string limited;
    try {
      RunJobs({"echo 0"},
              {.workers = 1,
               .timeLimit = 1s,
               .ahead = 0,
               .callLimit = 200ms,
               .startLimit = activity != 0 ? 10s : 1s,
               .tick = {},
               .startFailure =
                   [](const TJobFailure& failure) {
                     return DescribeFailure(failure, 1s) + " at " +
                            std::to_string(failure.activity);
                   }},
              [activity](TWorkerStatus& status) {
                status.calls.store(1);
                status.activity.store(activity);
                Linger();
              });
    } catch (const TPoolError& e) {
      limited = e.what();
    }
    EXPECT_EQ(limited, activity != 0 ? "took longer than the call limit over one call at 5"
                                     : "ran past the time limit of 1 s at 0");
  }
}

// Whatever a job does to its worker's socket, or lets a copy of its worker do, costs that job at
// once (well within the time limit) and is blamed on what the worker was doing when it happened,
// though the worker went on to publish something else.
TEST(WorkerPool, AJobThatAbusesItsSocketCostsOnlyItsOwnAnswer) {
  const struct {
    const char* job;
    TJobFailure::TKind kind;
  } abusing[] = {
      {"tamper error 1", TJobFailure::Malformed},
      {"tamper huge 2", TJobFailure::Malformed},
      {"tamper stale 3", TJobFailure::Malformed},
      {"tamper garbage 4", TJobFailure::Malformed},
      {"tamper descriptor 5", TJobFailure::Malformed},
      {"tamper close 6", TJobFailure::Disconnected},
      {"tamper dup2 7", TJobFailure::Disconnected},
      {"fork-first 8", TJobFailure::Malformed},
      {"fork-masked 9", TJobFailure::Malformed},
  };
  std::vector<std::string> jobs;
  for (const auto& a : abusing) {
    jobs.push_back(a.job);
    jobs.push_back("echo " + std::to_string(jobs.size()));
  }
  const auto started = std::chrono::steady_clock::now();
  const TRun run = RunJobs(jobs, {.workers = 2, .timeLimit = 30s, .ahead = 0, .tick = {}});
  // A guard, not a speed target: waiting out a single time limit fails it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  ASSERT_EQ(run.results.size(), jobs.size());
  for (std::size_t i = 0; i < std::size(abusing); ++i) {
    const TJobResult& lost = run.results[2 * i];
    ASSERT_FALSE(lost.answer) << abusing[i].job << ": " << *lost.answer;
    EXPECT_EQ(lost.failure.kind, abusing[i].kind) << abusing[i].job;
    EXPECT_EQ(lost.failure.activity, 41 + i) << abusing[i].job;
    EXPECT_EQ(lost.failure.step, 7) << abusing[i].job;
    EXPECT_EQ(run.results[2 * i + 1].answer, "done " + std::to_string(2 * i + 1))
        << "after " << abusing[i].job;
  }

  // Only what reaches the socket counts.
  const TRun signalled =
      RunJobs({"tamper signal 1"}, {.workers = 1, .timeLimit = 30s, .ahead = 0, .tick = {}});
  ASSERT_EQ(signalled.results.size(), 1u);
  EXPECT_EQ(signalled.results[0].answer, "done 1");

  // A copy of the worker that answers after its job is done is taken for none: the job then
  // running fails, and the next one goes to a fresh worker.
  const TRun late = RunJobs({"fork-late 1", "sleep 2000 2", "echo 3"},
                            {.workers = 1, .timeLimit = 30s, .ahead = 0, .tick = {}});
  ASSERT_EQ(late.results.size(), 3u);
  EXPECT_EQ(late.results[0].answer, "done 1");
  ASSERT_FALSE(late.results[1].answer) << *late.results[1].answer;
  EXPECT_EQ(late.results[1].failure.kind, TJobFailure::Malformed);
  EXPECT_EQ(late.results[1].failure.activity, 42u);
  EXPECT_EQ(late.results[2].answer, "done 3");
}

// A process's parent and state, from /proc; none when it is gone.
std::optional<std::pair<pid_t, char>> ProcessInfo(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return std::pair{parent, state};
}

// Whether `pid` has ended within `guard`: gone, or a zombie (this process's own are reaped).
bool EndsWithin(pid_t pid, std::chrono::milliseconds guard) {
  const auto until = std::chrono::steady_clock::now() + guard;
  do {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    const auto info = ProcessInfo(pid);
    if (!info || info->second == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

void KillSurvivor(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A brain's children die with its worker, even one that left the worker's process group and
// session, whether the worker crashed, or the pool went away at the end of the run.
TEST(WorkerPool, NothingAJobStartsOutlivesThePool) {
  std::vector<pid_t> started;
  {
    const TRun run = RunJobs({"stray 1", "daemon 2", "segv 3", "stray 4", "daemon 5", "echo 6"},
                             {.workers = 1, .timeLimit = 30s, .ahead = 0, .tick = {}});
    ASSERT_EQ(run.results.size(), 6u);
    for (const std::size_t i : {0, 1, 3, 4}) {
      ASSERT_TRUE(run.results[i].answer) << i;
      started.push_back(std::stoi(*run.results[i].answer));
    }
    // Told by the worker's death, though the stray still holds its socket open.
    ASSERT_FALSE(run.results[2].answer);
    EXPECT_EQ(run.results[2].failure.kind, TJobFailure::Signal);
    EXPECT_EQ(run.results[2].failure.code, SIGSEGV);
    EXPECT_EQ(run.results[5].answer, "done 6");
  }
  for (const pid_t pid : started) {
    EXPECT_TRUE(EndsWithin(pid, 0ms)) << pid << " survived";
    if (ProcessInfo(pid)) KillSurvivor(pid);
  }
}

// Killed by a signal it does not handle, the pool's process takes its workers' groups with it.
TEST(WorkerPool, NothingAJobStartsOutlivesAProcessKilledBySignal) {
  // Orphans come here, as they do to the runner, so that a survivor can be seen and killed.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t host = fork();
    if (host == 0) {
      close(ends[0]);
      TWorkerPool pool({.workers = 1, .timeLimit = 30s, .ahead = 0, .tick = {}}, {}, Obey);
      bool asked = false;
      pool.Run(
          [&]() -> std::optional<std::string> {
            if (asked) return std::nullopt;
            asked = true;
            return "stray 1";
          },
          [&](std::uint64_t, TJobResult result) {
            const pid_t stray = result.answer ? std::stoi(*result.answer) : 0;
            (void)!write(ends[1], &stray, sizeof stray);
            std::raise(signal);
          });
      _exit(0);
    }
    close(ends[1]);
    pid_t stray = 0;
    EXPECT_EQ(read(ends[0], &stray, sizeof stray), static_cast<ssize_t>(sizeof stray));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
    ASSERT_GT(stray, 0) << strsignal(signal);
    EXPECT_TRUE(EndsWithin(stray, 10s)) << strsignal(signal) << ": " << stray << " survived";
    if (ProcessInfo(stray)) KillSurvivor(stray);
  }
}

TEST(WorkerPool, AnAnswerLongerThanTheLimitFailsItsJob) {
  const TRun run =
      RunJobs({"echo 0", "sleep 0 " + std::string(600, 'x') + "1", "echo 2"},
              {.workers = 1, .timeLimit = 30s, .ahead = 0, .tick = {}, .maxMessage = 512});
  ASSERT_EQ(run.results.size(), 3u);
  EXPECT_EQ(run.results[0].answer, "done 0");
  ASSERT_FALSE(run.results[1].answer);
  EXPECT_EQ(run.results[1].failure.kind, TJobFailure::Error);
  EXPECT_EQ(run.results[1].failure.text, "an answer of 606 bytes is longer than the limit of 512");
  EXPECT_EQ(run.results[2].answer, "done 2");
}

// A worker that held a copy of another worker's socket would keep that one's death from ever
// reaching the parent as end of file.
TEST(WorkerPool, AWorkerHoldsOnlyItsSocketAndWritesItsOutputToStandardError) {
  const TRun run = RunJobs({"fds 0", "fds 1", "fds 2"},
                           {.workers = 3, .timeLimit = 10s, .ahead = 0, .tick = {}});
  for (const TJobResult& result : run.results) EXPECT_EQ(result.answer, "0 1 2 3 same");
}

}  // namespace
}  // namespace skitterun
