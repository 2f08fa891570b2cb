#pragma once

// Runs one of the built (or unpacked) programs as a user would, with some of the environment taken
// away, and reads what it wrote.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace skitterun::test {

struct TCommandRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The environment without the variables named in `unset` (a display, a Qt platform).
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& unset) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    bool drop = false;
    for (const std::string& name : unset) drop = drop || variable.starts_with(name + "=");
    if (!drop) kept.push_back(variable);
  }
  return kept;
}

// `program` with `arguments`; standard output goes to `stdoutFile` when it is given (say,
// /dev/full), else it is captured like standard error.
inline TCommandRun RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& unset = {},
                              const std::string& stdoutFile = {}) {
  char pattern[] = "/tmp/skitterun-run-XXXXXX";
  TCommandRun run;
  if (!::mkdtemp(pattern)) {
    ADD_FAILURE() << "mkdtemp failed";
    return run;
  }
  const std::string scratch = pattern;
  const std::string outFile = stdoutFile.empty() ? scratch + "/stdout" : stdoutFile;
  const std::string errFile = scratch + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = EnvironmentWithout(unset);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int started =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  } else {
    ADD_FAILURE() << "cannot start " << program;
  }
  const auto text = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  };
  if (stdoutFile.empty()) {
    run.out = text(outFile);
    std::remove(outFile.c_str());
  }
  run.err = text(errFile);
  std::remove(errFile.c_str());
  ::rmdir(scratch.c_str());
  return run;
}

// Whether another process of its user may reach into `program`'s descriptors through /proc while it
// runs: /proc/<pid>/fd belongs to that user, or (the process being non-dumpable) to root. It is
// held at its first write to standard output, a pipe already full, and killed once looked at.
// Under root, whose processes' files are root's either way, it runs as nobody.
inline bool DescriptorsOpenToItsUser(const std::string& program,
                                     const std::vector<std::string>& arguments) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return true;
  }
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const char byte = 'x';
  while (::write(ends[1], &byte, 1) == 1) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
                             ::setresuid(user, user, user) != 0))
      ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string name = program.substr(program.rfind('/') + 1).substr(0, 15);
  // Held: the program itself (not the test's fork of it), asleep in its write.
  bool held = false;
  for (int i = 0; i < 2000 && !held; ++i) {
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    held = line.find(" (" + name + ") S ") != std::string::npos;
    if (!held) ::usleep(5000);
  }
  struct stat info {};
  const bool looked = ::stat((proc + "/fd").c_str(), &info) == 0;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  ::close(ends[0]);
  EXPECT_TRUE(held && looked) << program << " was never held at its write";
  return info.st_uid == user;
}

}  // namespace skitterun::test
