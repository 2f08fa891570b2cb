/*
 * Checks the command line of the window program at two levels. The CommandLine tests call
 * ParseCommandLine directly and compare the fields it fills or the TCommandLineError it throws.
 * The ProgramCommandLine tests start the built program, most of them through RunCommand, and
 * compare its exit status and what it writes. Variables that name a display are taken out of the
 * child's environment in the tests where a window could otherwise open.
 */
#include "ui/command_line.h"

#include <gtest/gtest.h>

#include "base/version.h"
#include "support/brain_folder.h"
#include "support/command_run.h"

namespace skitterun {
namespace {

using namespace test;

TEST(CommandLine, ReadsTheOptionsInBothSpellings) {
  const struct {
    std::vector<std::string> arguments;
    bool help;
    bool version;
    // nullopt means that the option was not given. A value is taken as it comes, even one that
    // looks like an option: --replay --help names a file called --help and leaves help false.
    std::optional<std::string> replay;
    // The defaults let rows that do not use these last fields end early.
    std::optional<std::string> brains = std::nullopt;
    bool sandbox = false;
  } cases[] = {
      {{}, false, false, std::nullopt},
      {{"--sandbox", "--replay", "r"}, false, false, "r", std::nullopt, true},
      {{"--help"}, true, false, std::nullopt},
      {{"-h"}, true, false, std::nullopt},
      {{"--version"}, false, true, std::nullopt},
      {{"--replay", "race.rec"}, false, false, "race.rec"},
      {{"--replay=race.rec"}, false, false, "race.rec"},
      {{"--replay", "--help"}, false, false, "--help"},
      {{"--replay=a=b"}, false, false, "a=b"},
      {{"--version", "--replay", "r", "--help"}, true, true, "r"},
      {{"--brains", "mine", "--replay", "r"}, false, false, "r", "mine"},
      {{"--brains=mine"}, false, false, std::nullopt, "mine"},
  };
  for (const auto& c : cases) {
    const TCommandLine command = ParseCommandLine(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(command.help, c.help) << shown;
    EXPECT_EQ(command.version, c.version) << shown;
    EXPECT_EQ(command.replay, c.replay) << shown;
    EXPECT_EQ(command.sandbox, c.sandbox) << shown;
    EXPECT_EQ(command.brains, c.brains) << shown;
  }
  // A maze to race at once, as a debugger session starts.
  const TCommandLine run = ParseCommandLine({"--maze", "x.MAZ", "--run"});
  EXPECT_EQ(run.maze, "x.MAZ");
  EXPECT_TRUE(run.run);
  EXPECT_FALSE(ParseCommandLine({"--maze=x.MAZ"}).run);
  // ParseCommandLine accepts --run on its own; it does not demand a --maze with it.
  EXPECT_TRUE(ParseCommandLine({"--run"}).run);
}

TEST(CommandLine, RefusesEverythingElseWithItsReason) {
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"maze.MAZ"}, "unexpected argument \"maze.MAZ\" (a race record goes after --replay)"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"-platform", "offscreen"}, "unknown option -platform"},
      {{"-"}, "unknown option -"},
      {{"--replay"}, "--replay needs a file name"},
      {{"--replay="}, "--replay needs a file name"},
      {{"--replay", ""}, "--replay needs a file name"},
      {{"--replay", "a", "--replay", "b"}, "--replay is given twice"},
      {{"--help", "-h"}, "--help is given twice"},
      {{"--sandbox", "--sandbox"}, "--sandbox is given twice"},
      {{"--sandbox=1"}, "--sandbox takes no value"},
      {{"--brains"}, "--brains needs a folder"},
      {{"--brains="}, "--brains needs a folder"},
      {{"--brains", "a", "--brains", "b"}, "--brains is given twice"},
      {{"--version=2"}, "--version takes no value"},
      {{"--maze"}, "--maze needs a file name"},
      {{"--run=yes"}, "--run takes no value"},
      {{"--run", "--run"}, "--run is given twice"},
      {{"--replay", "r", "--maze", "x.MAZ"}, "--replay shows a recorded race: drop --maze"},
      {{"--replay", "r", "--run"}, "--replay shows a recorded race: drop --run"},
      {{"--help", "stray"}, "unexpected argument \"stray\""},
  };
  for (const auto& c : cases) {
    // Stands when nothing is thrown. No expected reason starts like this, so a command line that
    // is accepted fails its row and the output says so.
    std::string reason = "(accepted)";
    try {
      ParseCommandLine(c.arguments);
    } catch (const TCommandLineError& e) {
      reason = e.what();
    }
    // Only the start is compared, since a reason may go on with a hint: the one for "stray"
    // continues after the quoted argument with where a race record goes.
    EXPECT_TRUE(reason.starts_with(c.reason))
        << ::testing::PrintToString(c.arguments) << " gave: " << reason;
  }
}

// The program itself, as a shell runs it: nothing here may need a display or the brains, so the
// display and the Qt platform are taken away (a window would abort without them).
TEST(ProgramCommandLine, HelpVersionAndUsageErrorsWithoutADisplay) {
  const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const std::string usage = CommandLineUsage();
  const struct {
    std::vector<std::string> arguments;
    // 0 when the request is answered, 2 when the command line is refused, with the usage after the
    // reason, and 1 when the line is accepted but no display can be opened.
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, CommandLineHelp(), ""},
      {{"-h"}, 0, CommandLineHelp(), ""},
      {{"--version"}, 0, std::string("skitterun ") + ProgramVersion + "\n", ""},
      {{"stray"},
       2,
       "",
       "skitterun: unexpected argument \"stray\" (a race record goes after --replay)\n" + usage},
      {{"--geometry", "10x10"}, 2, "", "skitterun: unknown option --geometry\n" + usage},
      {{"--replay"}, 2, "", "skitterun: --replay needs a file name\n" + usage},
      {{"--brains", "/nonexistent"},
       2,
       "",
       "skitterun: --brains /nonexistent is not a folder\n" + usage},
      // Where Qt would abort: one line, and where to race instead.
      {{},
       1,
       "",
       "skitterun: cannot open a display (DISPLAY is not set); skitterun-race races without a "
       "window\n"},
      {{"--replay", "race.skrace"},
       1,
       "",
       "skitterun: cannot open a display (DISPLAY is not set); skitterun-race races without a "
       "window\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const test::TCommandRun run = RunCommand(SKITTERUN_PROGRAM, c.arguments, noDisplay);
    EXPECT_EQ(run.status, c.status);
    // Both streams are compared whole, so an extra warning from a library fails the row too.
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_TRUE(CommandLineHelp().starts_with(usage));
}

// A slot file in --brains comes before the others; a start that fails says where each slot file
// was found, and the fix copies over the one in --brains.
TEST(ProgramCommandLine, BrainsFromTheFolderGivenFirstAndWhereEachWasFound) {
  const TBrainFolder mine;
  // A text file is no shared library, so Red.so cannot be bound while the other five slots bind,
  // which makes the "1 of the 6" expected below.
  mine.Write("Red.so", "not a brain\n");
  const test::TCommandRun run =
      RunCommand(SKITTERUN_PROGRAM, {"--brains", mine.Path().string()}, {"DISPLAY"});
  // A missing display ends with status 1 as well; only the texts below tell that the brains were
  // the cause.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string lineup = LINEUP_DIR;
  // Each part is looked for on its own, so the wording between the parts is free to change.
  for (const std::string& part :
       {std::string("skitterun: Skitterun cannot start: 1 of the 6 brain libraries could not be "
                    "bound.\n"),
        "\nWhere each slot file was found:\n  Black.so: " + lineup + "/Black.so\n  Maroon.so: " +
            lineup + "/Maroon.so\n  Red.so: " + (mine / "Red.so").string() + "\n",
        "\nThe program looks for brain libraries in these folders, in this order:\n  " +
            mine.Path().string() + "\n",
        " " + (mine / "Red.so").string() + "\n"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << "\nin:\n" << run.err;
  }
}

// A brain runs as the user, so the window keeps other processes of the user out of its descriptors
// (the standard error that its brains' lines go to) from its first step; a program that does not
// is open to them.
TEST(ProgramCommandLine, TheWindowIsClosedToOtherProcessesOfItsUser) {
  EXPECT_FALSE(test::DescriptorsOpenToItsUser(SKITTERUN_PROGRAM, {"--version"}));
  // The counterpart that gives the check above its meaning: echo does nothing to close itself off,
  // so a true here shows that the probe does detect open descriptors and does not simply answer
  // false for every program.
  EXPECT_TRUE(test::DescriptorsOpenToItsUser("/bin/echo", {"open"}));
}

TEST(ProgramCommandLine, AHelpThatCannotBeWrittenFails) {
  // Standard output is /dev/full, where every write fails with ENOSPC. Buffered output may meet
  // that error only when it is flushed, so the status has to depend on the flush as well.
  const test::TCommandRun run = RunCommand(SKITTERUN_PROGRAM, {"--help"}, {}, "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "skitterun: cannot write to standard output: No space left on device\n");
}

}  // namespace
}  // namespace skitterun
