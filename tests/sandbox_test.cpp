// What a process can still do once it has entered the sandbox, tried in forked children: its own
// files and the system's libraries to read, threads, copies of itself and memory up to the limit;
// and what it cannot: write, read elsewhere, make sockets, signal or trace other processes.
#include "sandbox/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "base/posix.h"
#include "plugin/brain_library.h"
#include "support/brain_folder.h"

namespace skitterun {
namespace {

using test::TBrainFolder;

int reportFd = -1;

void ReportForbidden(int call) {
  (void)!write(reportFd, &call, sizeof call);
}

// How a sandboxed child ended: the forbidden call it was stopped at, or what it had to say.
struct TSandboxed {
  int signal = 0;  // 0: it exited
  int status = -1;
  std::optional<int> forbidden;
  std::string said;
};

// `deed` in a child that entered the sandbox with `rules` first.
TSandboxed RunSandboxed(TSandboxRules rules, const std::function<std::string()>& deed) {
  int calls[2], words[2];
  EXPECT_EQ(pipe2(calls, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(words, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(calls[0]);
    close(words[0]);
    reportFd = calls[1];
    rules.forbidden = ReportForbidden;
    std::string said;
    try {
      EnterSandbox(rules);
      said = deed();
    } catch (const std::exception& e) {
      said = std::string("exception: ") + e.what();
    }
    (void)!WriteAll(words[1], said.data(), said.size());
    _exit(0);
  }
  close(calls[1]);
  close(words[1]);
  TSandboxed ended;
  char chunk[4096];
  for (long got; (got = ReadAll(words[0], chunk, sizeof chunk)) > 0;)
    ended.said.append(chunk, static_cast<std::size_t>(got));
  int call = 0;
  if (ReadAll(calls[0], reinterpret_cast<char*>(&call), sizeof call) == sizeof call)
    ended.forbidden = call;
  close(calls[0]);
  close(words[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

// "ok", or the name of the error: what a brain would see.
std::string Outcome(bool done) {
  if (done) return "ok";
  const char* name = strerrorname_np(errno);
  return name ? name : std::to_string(errno);
}

bool Opened(const std::filesystem::path& file, int flags) {
  const int fd = open(file.c_str(), flags | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

bool HasLandlock() {
  return ProbeSandbox().landlockAbi > 0;
}

TEST(Sandbox, SaysWhatTheKernelLacks) {
  EXPECT_EQ(SandboxMissing({1, true}), "");
  EXPECT_NE(SandboxMissing({0, true}).find("Landlock"), std::string::npos);
  const std::string neither = SandboxMissing({0, false});
  EXPECT_NE(neither.find("Landlock"), std::string::npos);
  EXPECT_NE(neither.find("seccomp"), std::string::npos);
  EXPECT_EQ(SandboxMissing({5, false}).find("Landlock"), std::string::npos);
}

class SandboxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasLandlock()) GTEST_SKIP() << "this kernel has no Landlock: the file rules cannot be had";
    own.Write("data.txt", "own data");
    other.Write("secret.txt", "another brain's data");
  }
  TSandboxRules Rules() const {
    TSandboxRules rules;
    rules.readable = {own.Path()};
    return rules;
  }
  TBrainFolder own, other;
};

// Reading only beneath the readable folders and the system's libraries; no writing anywhere, not
// even there; no programs run.
TEST_F(SandboxFiles, ReadsOnlyItsOwnFoldersAndWritesNothing) {
  const auto ended = RunSandboxed(Rules(), [&] {
    std::string seen;
    const auto note = [&](const char* what, bool done) {
      seen += std::string(what) + ": " + Outcome(done) + "\n";
    };
    note("read own", Opened(own / "data.txt", O_RDONLY));
    note("list own", Opened(own.Path(), O_RDONLY | O_DIRECTORY));
    note("read other", Opened(other / "secret.txt", O_RDONLY));
    note("read /etc/passwd", Opened("/etc/passwd", O_RDONLY));
    note("read a library", Opened("/usr/lib/os-release", O_RDONLY));
    note("write own", Opened(own / "data.txt", O_WRONLY));
    note("create own", Opened(own / "new.txt", O_WRONLY | O_CREAT));
    note("create tmp",
         Opened(std::filesystem::temp_directory_path() / "sandboxed.txt", O_WRONLY | O_CREAT));
    note("remove own", unlink((own / "data.txt").c_str()) == 0);
    note("folder own", mkdir((own / "sub").c_str(), 0755) == 0);
    note("truncate own", truncate((own / "data.txt").c_str(), 0) == 0);
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    note("run a program", execv("/bin/true", argv) == 0);
    return seen;
  });
  EXPECT_EQ(ended.signal, 0) << ended.said;
  EXPECT_EQ(ended.said,
            "read own: ok\n"
            "list own: ok\n"
            "read other: EACCES\n"
            "read /etc/passwd: EACCES\n"
            "read a library: ok\n"
            "write own: EACCES\n"
            "create own: EACCES\n"
            "create tmp: EACCES\n"
            "remove own: EACCES\n"
            "folder own: EACCES\n"
            "truncate own: EACCES\n"
            "run a program: EACCES\n");
  std::ifstream data(own / "data.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(data), {}), "own data");
  EXPECT_FALSE(std::filesystem::exists(own / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "sandboxed.txt"));
}

// A brain binds from the readable folder as it would outside, from its file or from a private
// copy, and finds its data beside it.
TEST_F(SandboxFiles, ABrainBindsFromItsFolder) {
  own.Copy(test::TestBrain("Counter"), "Black.so");
  own.Copy(test::TestBrain("Locator"), "Maroon.so");
  const auto ended = RunSandboxed(Rules(), [&] {
    std::string seen;
    TLibraryBrain counter(1, own / "Black.so");
    seen += counter.Reset() + "\n";
    TLibraryBrain copied(2, own / "Maroon.so", TLibraryBrain::TLoad::PrivateCopy);
    seen += copied.Reset() + "\n";
    return seen;
  });
  EXPECT_EQ(ended.signal, 0) << ended.said;
  EXPECT_EQ(ended.said, "Zähler 0\n" + (own / "Maroon.so").string() + "\n");
}

class SandboxCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = SandboxMissing(ProbeSandbox()); !missing.empty())
      GTEST_SKIP() << "no sandbox here: " << missing;
  }
};

// Each forbidden call ends the process by SIGSYS, and the handler hears which one it was.
TEST_F(SandboxCalls, AForbiddenCallEndsTheProcessNamed) {
  const pid_t parent = getpid();
  const struct {
    const char* what;
    std::function<void()> deed;
    const char* call;
  } cases[] = {
      {"a socket", [] { socket(AF_INET, SOCK_STREAM, 0); }, "socket"},
      {"a local socket", [] { socket(AF_UNIX, SOCK_DGRAM, 0); }, "socket"},
      {"a pair of sockets",
       [] {
         int pair[2];
         socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
       },
       "socketpair"},
      {"a signal to its parent", [parent] { kill(parent, SIGTERM); }, "kill"},
      {"a signal to everyone", [] { kill(-1, SIGTERM); }, "kill"},
      {"a signal to a thread of its parent",
       [parent] { syscall(SYS_tgkill, parent, parent, SIGTERM); }, "tgkill"},
      {"tracing its parent", [parent] { ptrace(PTRACE_ATTACH, parent, nullptr, nullptr); },
       "ptrace"},
      {"reading its parent's memory",
       [parent] {
         char byte = 0;
         iovec mine{&byte, 1}, theirs{&byte, 1};
         process_vm_readv(parent, &mine, 1, &theirs, 1, 0);
       },
       "process_vm_readv"},
      {"raising its memory limit",
       [] {
         const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
         setrlimit(RLIMIT_DATA, &unlimited);
       },
       "prlimit64"},
      {"a namespace of its own", [] { unshare(CLONE_NEWUSER); }, "unshare"},
      {"changing a file's mode", [] { chmod("/tmp", 0777); }, "chmod"},
      {"a call from a thread", [] { std::thread([] { socket(AF_INET, SOCK_DGRAM, 0); }).join(); },
       "socket"},
  };
  for (const auto& c : cases) {
    const auto ended = RunSandboxed({}, [&] {
      c.deed();
      return std::string("went on");
    });
    EXPECT_EQ(ended.signal, SIGSYS) << c.what << ": " << ended.said;
    ASSERT_TRUE(ended.forbidden) << c.what;
    EXPECT_EQ(ForbiddenCallText(*ended.forbidden),
              std::string("made a forbidden system call (") + c.call + ")")
        << c.what;
  }
}

// What the worker and its brains need goes on: threads, copies of the process, signals to itself,
// its own limits read.
TEST_F(SandboxCalls, WhatAProcessDoesToItselfGoesOn) {
  const auto ended = RunSandboxed({}, [] {
    std::string seen;
    int ran = 0;
    std::thread([&] { ran = 1; }).join();
    seen += "thread " + std::to_string(ran) + "\n";
    const pid_t copy = fork();
    if (copy == 0) _exit(7);
    int status = 0;
    waitpid(copy, &status, 0);
    seen += "copy " + std::to_string(WEXITSTATUS(status)) + "\n";
    seen += "kill self " + Outcome(kill(getpid(), 0) == 0) + "\n";
    rlimit limit{};
    seen += "read limit " + Outcome(getrlimit(RLIMIT_DATA, &limit) == 0) + "\n";
    seen += "no new privileges " + std::to_string(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)) + "\n";
    return seen;
  });
  EXPECT_EQ(ended.signal, 0) << ended.said;
  EXPECT_FALSE(ended.forbidden);
  EXPECT_EQ(ended.said,
            "thread 1\n"
            "copy 7\n"
            "kill self ok\n"
            "read limit ok\n"
            "no new privileges 1\n");
}

// A process that aborts ends by its own signal, not as a forbidden call.
TEST_F(SandboxCalls, AnAbortIsNoForbiddenCall) {
  const auto ended = RunSandboxed({}, []() -> std::string { abort(); });
  EXPECT_EQ(ended.signal, SIGABRT);
  EXPECT_FALSE(ended.forbidden);
}

// Memory beyond the limit is refused as the call asks for it; below it, it is there to use.
TEST_F(SandboxCalls, MemoryPastTheLimitIsRefused) {
  TSandboxRules rules;
  rules.memoryLimitMb = 64;
  const auto ended = RunSandboxed(rules, [] {
    const auto map = [](std::size_t megabytes) {
      const std::size_t size = megabytes << 20;
      void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) return Outcome(false);
      std::memset(at, 1, size);
      munmap(at, size);
      return Outcome(true);
    };
    return "32 MB " + map(32) + ", 256 MB " + map(256);
  });
  EXPECT_EQ(ended.signal, 0) << ended.said;
  EXPECT_EQ(ended.said, "32 MB ok, 256 MB ENOMEM");
}

// The sandbox is for a process of one thread: Landlock would hold only the calling one.
TEST_F(SandboxCalls, AProcessWithThreadsIsRefused) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    std::string said;
    std::thread waiting([] { pause(); });
    waiting.detach();
    try {
      EnterSandbox({});
      said = "entered";
    } catch (const TSandboxError& e) {
      said = e.what();
    }
    (void)!WriteAll(ends[1], said.data(), said.size());
    _exit(0);
  }
  close(ends[1]);
  char text[256];
  const long got = ReadAll(ends[0], text, sizeof text);
  close(ends[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max(got, 0L))),
            "a process with more than one thread cannot enter the sandbox");
}

}  // namespace
}  // namespace skitterun
