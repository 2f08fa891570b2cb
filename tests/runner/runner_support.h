#pragma once

// Runs the real skitterun-race and reads what it wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "maze/maze_file.h"
#include "support/brain_folder.h"

extern char** environ;

namespace skitterun::testing {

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

// skitterun-race with `arguments`, its two outputs captured in files of `scratch`.
inline TProgramRun RunRunner(const std::vector<std::string>& arguments,
                             const TBrainFolder& scratch) {
  const std::string outFile = (scratch / "stdout.txt").string();
  const std::string errFile = (scratch / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words{RUNNER_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  TProgramRun run;
  if (posix_spawn(&pid, RUNNER_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << RUNNER_PROGRAM;
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = FileText(outFile);
  run.err = FileText(errFile);
  return run;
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

}  // namespace skitterun::testing
