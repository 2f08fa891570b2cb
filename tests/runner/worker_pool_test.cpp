#include "tools/worker_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace skitterun {
namespace {

using namespace std::chrono_literals;

// Jobs are commands: "echo X", "sleep MS X", "abort", "segv", "exit N", "hang", "throw", "fds".
// Before any of them the task publishes activity 40 + the job's last digit and step 7.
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
    for (;;) pause();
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
  TWorkerPool pool(settings, std::move(start), Obey);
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

TEST(WorkerPool, AJobThatCrashesOrHangsCostsOnlyItsOwnAnswer) {
  const struct {
    const char* job;
    TJobFailure::TKind kind;
    int code;
  } failing[] = {
      {"abort 1", TJobFailure::Signal, SIGABRT},
      {"segv 2", TJobFailure::Signal, SIGSEGV},
      {"exit 3", TJobFailure::Exit, 3},
      {"hang 4", TJobFailure::TimeLimit, 0},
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
    // What the worker last published survives it.
    EXPECT_EQ(lost.failure.activity, 41 + i) << failing[i].job;
    EXPECT_EQ(lost.failure.step, 7) << failing[i].job;
    EXPECT_EQ(run.results[2 * i + 1].answer, "done " + std::to_string(2 * i + 1))
        << "after " << failing[i].job;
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
}

TEST(WorkerPool, AFailedStartOrTaskEndsTheRunWithItsReason) {
  const struct {
    const char* what;
    TWorkerPool::TStart start;
    const char* job;
    const char* reason;
  } cases[] = {
      {"start throws", [] { throw std::runtime_error("no brains here"); }, "echo 1",
       "no brains here"},
      {"start crashes", [] { std::abort(); }, "echo 1",
       "a worker stopped before it was ready: it was killed by SIGABRT (Aborted)"},
      {"start hangs",
       [] {
         for (;;) pause();
       },
       "echo 1", "a worker stopped before it was ready: it ran past the time limit of 1 s"},
      {"task throws", {}, "throw 1", "the task gave up"},
  };
  for (const auto& c : cases) {
    std::string reason = "(none)";
    try {
      RunJobs({"echo 0", c.job}, {.workers = 1, .timeLimit = 1s, .ahead = 0, .tick = {}}, c.start);
    } catch (const TPoolError& e) {
      reason = e.what();
    }
    EXPECT_EQ(reason, c.reason) << c.what;
  }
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
