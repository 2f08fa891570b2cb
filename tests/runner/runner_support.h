#pragma once

// Runs the real skitterun-race and reads what it wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "maze/master_solver.h"
#include "maze/maze_file.h"
#include "race/ants.h"
#include "runner/result_writers.h"
#include "support/brain_folder.h"
#include "support/grids.h"

extern char** environ;

namespace skitterun::test {

// All open inside the border: the wall followers' turns can be counted by hand.
inline TWallGrid OpenField() {
  return GridFromRows({"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W"});
}

// The trace's fewest for an ant after its answer, by the maze's own search: 0 once home.
inline std::optional<std::int32_t> TraceFewest(const TMaze& maze, const TAnt& ant) {
  if (ant.Finished) return 0;
  return FewestAdvances(maze, ant.X, ant.Y);
}

struct TProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

inline std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line with each run of spaces made one, and none in front: table columns without padding.
inline std::string Squeezed(const std::string& line) {
  std::string text;
  for (const char c : line) {
    if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
  }
  return text;
}

// How the runner is started: where its standard output goes (a file of the scratch folder unless
// named), and whether it leads a process group of its own, as a shell's job does.
struct TRunnerStart {
  std::string stdoutFile;
  bool ownGroup = false;
  std::string program = RUNNER_PROGRAM;  // a copy of it elsewhere
};

struct TStartedRunner {
  pid_t pid = -1;
  std::string outFile;  // empty: not read back
  std::string errFile;
};

// skitterun-race with `arguments` started, its standard error captured in a file of `scratch`.
inline TStartedRunner StartRunner(const std::vector<std::string>& arguments,
                                  const TBrainFolder& scratch, const TRunnerStart& how = {}) {
  TStartedRunner started;
  started.outFile = how.stdoutFile.empty() ? (scratch / "stdout.txt").string() : "";
  started.errFile = (scratch / "stderr.txt").string();
  const std::string outFile = how.stdoutFile.empty() ? started.outFile : how.stdoutFile;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (how.ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<std::string> words{how.program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawn(&started.pid, how.program.c_str(), &actions, &attributes, argv.data(), environ) !=
      0) {
    ADD_FAILURE() << "cannot start " << how.program;
    started.pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Its end; a runner still going after `limit` (when given) is killed, and the test fails.
inline TProgramRun WaitRunner(const TStartedRunner& started,
                              std::chrono::seconds limit = std::chrono::seconds::zero()) {
  TProgramRun run;
  if (started.pid < 0) return run;
  int status = 0;
  bool patient = limit.count() == 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t ended = waitpid(started.pid, &status, patient ? 0 : WNOHANG);
    if (ended == started.pid || (ended < 0 && errno != EINTR)) break;
    if (ended == 0 && std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the runner was still going after " << limit.count() << " s";
      kill(started.pid, SIGKILL);
      patient = true;
    } else if (ended == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (!started.outFile.empty()) run.out = FileText(started.outFile);
  run.err = FileText(started.errFile);
  return run;
}

// skitterun-race with `arguments`, its two outputs captured in files of `scratch`.
inline TProgramRun RunRunner(const std::vector<std::string>& arguments, const TBrainFolder& scratch,
                             const TRunnerStart& how = {}) {
  return WaitRunner(StartRunner(arguments, scratch, how));
}

// A folder whose slot files are the given brains (test or sample brain paths), slot 1 first.
inline void FillLineup(const TBrainFolder& folder,
                       const std::vector<std::filesystem::path>& brains) {
  for (int slot = 1; slot <= SlotCount; ++slot) {
    folder.Copy(brains[static_cast<std::size_t>(slot - 1)], BrainFileName(slot));
  }
}

// The rows of a CSV text without its header, fields unquoted. Quoted line ends are not expected.
inline std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    const std::string& line = lines[i];
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (quoted && line[c] == '"' && c + 1 < line.size() && line[c + 1] == '"') {
        fields.back() += '"';
        ++c;
      } else if (line[c] == '"') {
        quoted = !quoted;
      } else if (line[c] == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += line[c];
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

// One column of a CSV result row, by its name in the header.
inline std::string Column(const std::vector<std::string>& row, std::string_view name) {
  std::size_t at = 0;
  for (std::size_t from = 0;; ++at) {
    const std::size_t comma = CsvHeader.find_first_of(",\n", from);
    if (CsvHeader.substr(from, comma - from) == name) break;
    if (comma == CsvHeader.npos || CsvHeader[comma] == '\n') return "(no such column)";
    from = comma + 1;
  }
  return at < row.size() ? row[at] : "(none)";
}

// A slot's outcome of a race it finished, and of one it did not.
inline TSlotOutcome Arrived(std::int32_t turn, std::uint8_t order,
                            std::optional<std::int32_t> fewest) {
  TSlotOutcome s;
  s.name = "Ant";
  s.arrived = true;
  s.turn = turn;
  s.order = order;
  s.fewestAdvances = fewest;
  return s;
}

inline TSlotOutcome Stranded(std::optional<std::int32_t> fewest) {
  TSlotOutcome s;
  s.name = "Ant";
  s.fewestAdvances = fewest;
  return s;
}

}  // namespace skitterun::test
