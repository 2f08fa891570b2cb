/*
 * Runs the completion script generated from the runner's option table in a real bash and compares
 * what it offers with that same table. The helper writes the script to a scratch folder, sets
 * bash's completion variables by hand and returns the sorted candidates. The test completes option
 * names first, then the values of each option that takes one.
 */
#include "runner/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "runner/options.h"
#include "runner/runner_support.h"
#include "support/command_run.h"

namespace skitterun {
namespace {

using namespace test;

// What bash offers for the last of `words` with the completion of the runner's table loaded.
std::vector<std::string> Offered(const TBrainFolder& scratch, std::vector<std::string> words) {
  const std::string script = (scratch / "completion.bash").string();
  // The unnamed stream closes at the end of this statement, so the script is complete on disk
  // before bash sources it.
  std::ofstream(script) << BashCompletion(RunOptionTable());
  // Bash takes the word after the -c text as $0, hence the "-". The two shifts drop the script and
  // the folder: {"--format", "j"} leaves three words and COMP_CWORD 2, the last.
  std::vector<std::string> arguments{
      "-c",
      "source \"$1\"; shift; cd \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
      "_skitterun_race; printf '%s\\n' \"${COMPREPLY[@]}\"",
      "-",
      script,
      (scratch / "here").string(),
      "skitterun-race"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  const auto run = RunCommand("/bin/bash", arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> offered = Lines(run.out);
  // With no candidates printf still prints one bare newline; dropping empty lines turns that into
  // an empty list.
  std::erase(offered, "");
  std::sort(offered.begin(), offered.end());
  return offered;
}

TEST(Completion, OffersEveryOptionAndWhatEachValueMayBe) {
  const TBrainFolder scratch;
  std::filesystem::create_directories(scratch / "here" / "folder");
  // The upper-case extension checks that maze files match whatever their case, while b.txt must be
  // left out.
  std::ofstream(scratch / "here" / "a.MAZ") << "";
  std::ofstream(scratch / "here" / "b.txt") << "";

  std::vector<std::string> names;
  for (const TRunOption& option : RunOptionTable()) names.push_back(option.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Offered(scratch, {""}), names);
  EXPECT_EQ(Offered(scratch, {"--trace-s"}), std::vector<std::string>{"--trace-slots"});

  const std::vector<std::string> files{"a.MAZ", "b.txt", "folder"};
  for (const TRunOption& option : RunOptionTable()) {
    SCOPED_TRACE(option.name);
    if (option.value == TRunOption::TValue::None) continue;
    const std::vector<std::string> offered = Offered(scratch, {option.name, ""});
    switch (option.value) {
      case TRunOption::TValue::Folder:
        EXPECT_EQ(offered, std::vector<std::string>{"folder"});
        break;
      case TRunOption::TValue::MazeFile:
        EXPECT_EQ(offered, (std::vector<std::string>{"a.MAZ", "folder"}));
        break;
      case TRunOption::TValue::File:
        EXPECT_EQ(offered, files);
        break;
      case TRunOption::TValue::Words: {
        std::vector<std::string> words = option.words;
        std::sort(words.begin(), words.end());
        EXPECT_EQ(offered, words);
        break;
      }
      case TRunOption::TValue::Other:
      case TRunOption::TValue::None:
        EXPECT_EQ(offered, std::vector<std::string>{});
        break;
    }
  }
  // A word with spaces is one word.
  EXPECT_EQ(Offered(scratch, {"--density", "Opt"}), std::vector<std::string>{"Optimal Density"});
  EXPECT_EQ(Offered(scratch, {"--format", "j"}), std::vector<std::string>{"json"});
}

}  // namespace
}  // namespace skitterun
