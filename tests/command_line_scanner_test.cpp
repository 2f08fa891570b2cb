/*
 * Drives TCommandLineScanner with an exception type of its own and checks what it reads and why it
 * stops. Next moves to the following argument, after which the caller looks at its name and
 * decides whether it takes a value, is a flag, is a plain argument or is unknown. Scan turns such
 * a loop into one string, so a table row can state both the items read and the final error.
 */
#include "base/command_line_scanner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace skitterun {
namespace {

class TScanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
using TScanner = TCommandLineScanner<TScanError>;

// What a scan of `arguments` reads: each option with its value, or the reason it stops.
std::string Scan(const std::vector<std::string>& arguments) {
  TScanner scan(arguments);
  std::string read;
  try {
    while (scan.Next()) {
      const std::string option = scan.Option();
      if (option == "--file" || option == "--list") {
        // Only --file is held to one use among the options with a value; --list skips this call
        // and may repeat, as in --list 1 --list=2.
        if (option == "--file") scan.Once();
        read += option + "=" + scan.Value() + ";";
      } else if (option == "--flag") {
        scan.Flag();
        scan.Once();
        read += option + ";";
      } else if (option.starts_with("-") && option != "-") {
        scan.Unknown();
      } else {
        read += "[" + scan.Argument() + "];";
      }
    }
  } catch (const TScanError& e) {
    // What was read before the error stays in front of it: --file=a --file b gives
    // "--file=a;--file is given twice".
    return read + e.what();
  }
  return read;
}

TEST(CommandLineScanner, ReadsValuesInBothSpellingsAndRefusesWithTheReason) {
  const struct {
    std::vector<std::string> arguments;
    std::string read;
  } cases[] = {
      {{"--file", "a", "--file2"}, "--file=a;unknown option --file2"},
      {{"--file=a=b", "--list", "--x", "--list="}, "--file=a=b;--list=--x;--list=;"},
      {{"--list", "1", "--list=2"}, "--list=1;--list=2;"},
      {{"--file=a", "--file", "b"}, "--file=a;--file is given twice"},
      {{"--flag", "-", "x=y"}, "--flag;[-];[x=y];"},
      {{"--flag=1"}, "--flag takes no value"},
      {{"--flag", "--flag"}, "--flag;--flag is given twice"},
      {{"--list"}, "--list needs a value"},
      {{"-x=1"}, "unknown option -x=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scan(c.arguments), c.read) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLineScanner, RemembersWhatWasGivenOnceInOrder) {
  const std::vector<std::string> arguments{"--b=1", "--a", "x", "--c"};
  TScanner scan(arguments);
  while (scan.Next()) {
    // Value consumes the x after --a, so the following Next moves on to --c.
    if (scan.Option() == "--a") scan.Value();
    // --c is recorded under the name --see, so Given finds no --c below.
    scan.Once(scan.Option() == "--c" ? "--see" : "");
  }
  EXPECT_EQ(scan.GivenOnce(), (std::vector<std::string>{"--b", "--a", "--see"}));
  EXPECT_TRUE(scan.Given("--a"));
  EXPECT_FALSE(scan.Given("--c"));
  EXPECT_FALSE(scan.Given("x"));

  TScanner missing(arguments);
  ASSERT_TRUE(missing.Next());
  ASSERT_TRUE(missing.Next());
  ASSERT_TRUE(missing.Next());
  // The value of --a is not taken this time, so x is an argument of its own and this fourth Next
  // reaches --c.
  ASSERT_TRUE(missing.Next());
  try {
    missing.Value("--c needs a file name");
    ADD_FAILURE() << "no value after the last argument";
  } catch (const TScanError& e) {
    EXPECT_STREQ(e.what(), "--c needs a file name");
  }
  EXPECT_FALSE(missing.Next());
}

}  // namespace
}  // namespace skitterun
