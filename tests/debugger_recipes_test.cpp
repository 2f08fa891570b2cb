// The brain guide's gdb recipes, run as it writes them (in batch mode) on the template's brain,
// built with debug information: each stops in the brain's own function, and goes on to stop there
// again after `continue`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "support/brain_folder.h"
#include "support/command_run.h"

namespace skitterun {
namespace {

using namespace test;

// The guide's breakpoint, a function of the template's own source.
const std::vector<std::string> Breakpoint{"-ex", "set breakpoint pending on", "-ex",
                                          "break my_brain.c:YouAreFacingAWall"};
const std::vector<std::string> WindowSettings{"-ex", "set detach-on-fork off", "-ex",
                                              "set schedule-multiple on"};

std::filesystem::path OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string GuideText() {
  std::ifstream in(std::filesystem::path(PROJECT_SOURCE_DIR) / "docs" / "BRAINS.md");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// gdb in batch mode on `program`: run, backtrace, continue, backtrace.
TCommandRun Debug(const std::vector<std::string>& settings, const std::string& program,
                  const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"120", OnPath("gdb").string(), "-batch"};
  words.insert(words.end(), settings.begin(), settings.end());
  words.insert(words.end(), Breakpoint.begin(), Breakpoint.end());
  for (const char* command : {"run", "bt", "continue", "bt"}) {
    words.push_back("-ex");
    words.push_back(command);
  }
  words.push_back("--args");
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunCommand(OnPath("timeout").string(), words);
}

// How often a backtrace began in the brain's own function, in its own source.
int StopsInTheBrain(const std::string& out) {
  int stops = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#0  YouAreFacingAWall () at ") && line.find("my_brain.c:") != line.npos)
      ++stops;
  }
  return stops;
}

class DebuggerRecipes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnPath("gdb").empty() || OnPath("timeout").empty()) GTEST_SKIP() << "no gdb here";
    TMaze maze;
    TRandom random;
    GenerateMaze(maze, random, DensityLevel(0).walls, 4);
    SaveMaze(maze, (folder / "x.MAZ").string());
    for (int slot = 1; slot <= SlotCount; ++slot)
      folder.Copy(std::filesystem::path(LINEUP_DIR) / BrainFileName(slot), BrainFileName(slot));
    folder.Copy(std::filesystem::path(LINEUP_DIR) / "Blue.net", "Blue.net");
    folder.Copy(TEMPLATE_BRAIN, "Red.so");
  }
  TBrainFolder folder;
};

TEST_F(DebuggerRecipes, TheRunnerInItsOwnProcessStopsInTheBrain) {
  const std::string guide = GuideText();
  EXPECT_NE(
      guide.find("gdb -ex 'set breakpoint pending on' -ex 'break my_brain.c:YouAreFacingAWall' "
                 "\\\n    --args build/release/bin/skitterun-race --in-process --maze x.MAZ"),
      std::string::npos);
  const auto run = Debug(
      {}, RUNNER_PROGRAM,
      {"--in-process", "--brains", folder.Path().string(), "--maze", (folder / "x.MAZ").string()});
  EXPECT_EQ(StopsInTheBrain(run.out), 2) << run.out << run.err;
}

// The window's hosts are its children: gdb keeps each, and the brain's breakpoint is set in the
// one that loads it. The window finds its host and brains beside it, as an installed copy does.
TEST_F(DebuggerRecipes, TheWindowStopsInTheBrainInItsHostAndGoesOn) {
  const std::string guide = GuideText();
  EXPECT_NE(
      guide.find("gdb -ex 'set detach-on-fork off' -ex 'set schedule-multiple on' \\\n"
                 "    -ex 'set breakpoint pending on' -ex 'break my_brain.c:YouAreFacingAWall' "
                 "\\\n    --args build/release/bin/skitterun --maze x.MAZ --run"),
      std::string::npos);
  for (const char* program : {SKITTERUN_PROGRAM, BRAIN_HOST_PROGRAM}) {
    const std::filesystem::path from(program);
    std::filesystem::copy_file(from, folder / from.filename());
  }
  const auto run = Debug(WindowSettings, (folder / "skitterun").string(),
                         {"--maze", (folder / "x.MAZ").string(), "--run"});
  EXPECT_EQ(StopsInTheBrain(run.out), 2) << run.out << run.err;
}

}  // namespace
}  // namespace skitterun
