#pragma once

// Part of a test run in a forked child: a call that might block for good, or one that must run as
// another user.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "base/posix.h"

namespace skitterun::test {

// Runs `work` in a child that SIGALRM ends after `seconds` and returns the text it returned, or
// "exception: ..." for what it threw. A child that does not finish fails the test and gives
// nothing, so a call that blocks fails its test instead of hanging the suite. Assertions inside
// `work` reach no one: return text and check it here.
inline std::optional<std::string> InChild(const std::function<std::string()>& work,
                                          unsigned seconds = 10) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << SystemError("pipe");
    return std::nullopt;
  }
  TFd reader(ends[0]);
  TFd writer(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << SystemError("fork");
    return std::nullopt;
  }
  if (pid == 0) {
    reader.Reset();
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(seconds);
    std::string text;
    try {
      text = work();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    } catch (...) {
      text = "exception";
    }
    // _exit: the child must not run the test program's exit handlers.
    ::_exit(WriteAll(writer.get(), text.data(), text.size()) ? 0 : 1);
  }
  writer.Reset();
  std::string text;
  char chunk[4096];
  for (long got; (got = ReadAll(reader.get(), chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    ADD_FAILURE() << "still running after " << seconds << " s: the call blocked";
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child failed, status " << status;
    return std::nullopt;
  }
  return text;
}

}  // namespace skitterun::test
