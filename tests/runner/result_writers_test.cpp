/*
 * Compares the text of race results with what is expected, character for character: single trace
 * rows, then whole outputs as CSV and as JSON. Written lets a writer work on a real descriptor and
 * reads the bytes back, so the stream's buffering is part of what is tested. The same outcomes go
 * through both formats, among them a race that crashed as a whole and, for CSV, one with rotated
 * slots. A change of a column, a key or a fault's wording has to be made in these strings too.
 */
#include "runner/result_writers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>

#include "runner/runner_support.h"
#include "runner/statistics.h"
#include "runner/text_escaping.h"

namespace skitterun {
namespace {

using namespace test;

// What a writer puts on a descriptor, read back.
std::string Written(TOutputFormat format, const std::vector<TRaceOutcome>& outcomes,
                    const TMazeSource& maze) {
  // A file that lives in memory only and vanishes when its last descriptor is closed, so no
  // temporary file has to be removed.
  const int fd = memfd_create("results", 0);
  {
    TOutputStream out(fd, "results");
    const auto writer = MakeResultWriter(format, out);
    for (const TRaceOutcome& o : outcomes) writer->Race(o, maze);
    // The size is asked for right after this block, so the buffered rows must have reached the
    // descriptor by then. The descriptor stays open when the stream goes, and is closed at the end
    // of this function.
    out.Flush();
  }
  // Seeking to the end gives the size. That moves the file position, so pread names its own offset
  // of 0.
  std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  return text;
}

// "7" and the byte 7 must not read alike: only printable characters that are not digits stand for
// themselves.
TEST(ResultText, ATraceRowShowsEachAnswerByteUnmistakably) {
  // Control bytes, digits and bytes from 0x7F up are written as \x and two hex digits. A comma, a
  // quote and a space stay readable but put the field in quotes, with the quote itself doubled. A
  // backslash stands alone, which differs from an escape by having nothing after it.
  const struct {
    std::uint8_t answer;
    const char* shown;
  } cases[] = {
      {'L', "L"},     {'R', "R"},   {'A', "A"},      {'x', "x"},      {'7', "\\x37"},
      {'0', "\\x30"}, {7, "\\x07"}, {0, "\\x00"},    {',', "\",\""},  {'"', "\"\"\"\""},
      {' ', "\" \""}, {'\\', "\\"}, {0x7F, "\\x7f"}, {0xC8, "\\xc8"}, {0xFF, "\\xff"},
  };
  for (const auto& c : cases) {
    std::string row;
    AppendTraceRow(row, 3, 12, 4, true, c.answer, 5, 38, TDirection::West, 61);
    // The braces turn the byte into an int, so a failure prints its number; as a character, 0 or 7
    // would be unreadable.
    EXPECT_EQ(row, "3,12,4,wall," + std::string(c.shown) + ",5,38,West,61\n") << int{c.answer};
  }
  // Cut off from the exit: the last field is empty, not a number a script would take for one.
  std::string row;
  AppendTraceRow(row, 1, 2, 3, false, 'A', 4, 5, TDirection::North, std::nullopt);
  EXPECT_EQ(row, "1,2,3,open,A,4,5,North,\n");
}

TEST(ResultWriters, WriteARowPerSlotOrAnObjectPerRace) {
  TRaceOutcome ended;
  ended.race = 1;
  ended.turns = 90;
  for (std::size_t i = 0; i < SlotCount; ++i) {
    // Slots 1, 3 and 5 arrive at turns 80, 82 and 84 as first, second and third; slots 2, 4 and 6
    // do not arrive.
    ended.bySlot[i] = i % 2 ? Stranded(70)
                            : Arrived(static_cast<std::int32_t>(80 + i),
                                      static_cast<std::uint8_t>(i / 2 + 1), 70);
    ended.bySlot[i].name = "B" + std::to_string(i + 1);
    // The start is one more than the slot number, so a writer that mixed up the two would be
    // caught.
    ended.bySlot[i].start = static_cast<std::int32_t>(i + 2);
  }
  ended.bySlot[0].name = "Odd, \"one\"";
  ended.bySlot[1].invalid = 3;
  // A missing number is an empty field in CSV and null in JSON, never 0.
  ended.bySlot[3].fewestAdvances = std::nullopt;
  ended.bySlot[3].fault =
      TFault{4, TBrainEntry::YouAreFacingAWall, 12, "threw an exception", "lost, \"badly\""};
  TRaceOutcome crashed;
  crashed.race = 2;
  crashed.turns = 4;
  // The crash belongs to the race, not to a slot's outcome, though its text names ant #3. CSV
  // repeats that text in all six rows and leaves the result fields empty, so none reads as "did
  // not arrive".
  crashed.crash =
      FaultAt(ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4, "crashed", "Aborted (SIGABRT)");
  // Copied once ended is complete, so only the race number and the rotation differ. Names and
  // results stay with their slots while the brain files move on by one: slot 1 becomes Maroon.so,
  // slot 6 Black.so, and the fault in slot 4 is now that of Blue.so.
  TRaceOutcome rotated = ended;
  rotated.race = 3;
  rotated.rotation = 1;
  // A generated maze is named by its seed, "seed:17"; a loaded one, as in the JSON below, by its
  // file name.
  const TMazeSource maze = TMazeSource::Generated(17, 0);

  const std::string red =
      "the brain of ant #3 (Red.so) crashed in YouAreFacingAWall at turn 4: Aborted (SIGABRT)";
  EXPECT_EQ(
      Written(TOutputFormat::Csv, {ended, crashed, rotated}, maze),
      "race,maze,slot,brain,name,arrived,turn,order,invalid,crash,fewest,start\n"
      "1,seed:17,1,Black.so,\"Odd, \"\"one\"\"\",true,80,1,0,,70,2\n"
      "1,seed:17,2,Maroon.so,B2,false,,,3,,70,3\n"
      "1,seed:17,3,Red.so,B3,true,82,2,0,,70,4\n"
      "1,seed:17,4,Green.so,B4,false,,,0,\"the brain of ant #4 (Green.so) threw an exception "
      "in YouAreFacingAWall at turn 12: lost, \"\"badly\"\"\",,5\n"
      "1,seed:17,5,Blue.so,B5,true,84,3,0,,70,6\n"
      "1,seed:17,6,Fuchsia.so,B6,false,,,0,,70,7\n"
      "2,seed:17,1,Black.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,2,Maroon.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,3,Red.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,4,Green.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,5,Blue.so,,,,,," +
          red +
          ",,\n"
          "2,seed:17,6,Fuchsia.so,,,,,," +
          red +
          ",,\n"
          "3,seed:17,1,Maroon.so,\"Odd, \"\"one\"\"\",true,80,1,0,,70,2\n"
          "3,seed:17,2,Red.so,B2,false,,,3,,70,3\n"
          "3,seed:17,3,Green.so,B3,true,82,2,0,,70,4\n"
          "3,seed:17,4,Blue.so,B4,false,,,0,\"the brain of ant #4 (Blue.so) threw an exception "
          "in YouAreFacingAWall at turn 12: lost, \"\"badly\"\"\",,5\n"
          "3,seed:17,5,Fuchsia.so,B5,true,84,3,0,,70,6\n"
          "3,seed:17,6,Black.so,B6,false,,,0,,70,7\n");

  const std::vector<std::string> json = [&] {
    std::vector<std::string> lines;
    // JSON has no header line: each race is one object on a line of its own, so two outcomes must
    // give two lines.
    std::istringstream in(
        Written(TOutputFormat::Json, {ended, crashed}, TMazeSource::Loaded("a b.MAZ", {})));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  // An ASSERT, because both elements are indexed below.
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(
      json[0],
      "{\"race\":1,\"maze\":\"a "
      "b.MAZ\",\"turns\":90,\"rotation\":0,\"timeUp\":false,\"crash\":null,\"slots\":["
      "{\"slot\":1,\"brain\":\"Black.so\",\"name\":\"Odd, "
      "\\\"one\\\"\",\"arrived\":true,\"turn\":80,\"order\":1,\"invalid\":0,\"fault\":null,"
      "\"fewest\":70,\"start\":2,\"decisions\":0},"
      "{\"slot\":2,\"brain\":\"Maroon.so\",\"name\":\"B2\",\"arrived\":false,\"turn\":null,"
      "\"order\":null,\"invalid\":3,\"fault\":null,\"fewest\":70,\"start\":3,\"decisions\":0},"
      "{\"slot\":3,\"brain\":\"Red.so\",\"name\":\"B3\",\"arrived\":true,\"turn\":82,"
      "\"order\":2,\"invalid\":0,\"fault\":null,\"fewest\":70,\"start\":4,\"decisions\":0},"
      "{\"slot\":4,\"brain\":\"Green.so\",\"name\":\"B4\",\"arrived\":false,\"turn\":null,"
      "\"order\":null,\"invalid\":0,\"fault\":{\"entry\":\"YouAreFacingAWall\",\"turn\":12,"
      "\"reason\":\"threw an exception: lost, \\\"badly\\\"\",\"text\":\"the brain of ant #4 "
      "(Green.so) threw an exception in YouAreFacingAWall at turn 12: lost, "
      "\\\"badly\\\"\"},\"fewest\":null,\"start\":5,\"decisions\":0},"
      "{\"slot\":5,\"brain\":\"Blue.so\",\"name\":\"B5\",\"arrived\":true,\"turn\":84,"
      "\"order\":3,\"invalid\":0,\"fault\":null,\"fewest\":70,\"start\":6,\"decisions\":0},"
      "{\"slot\":6,\"brain\":\"Fuchsia.so\",\"name\":\"B6\",\"arrived\":false,\"turn\":null,"
      "\"order\":null,\"invalid\":0,\"fault\":null,\"fewest\":70,\"start\":7,\"decisions\":0}]}");
  // In a crashed race "arrived" is null, where a slot that merely failed to get home has false.
  // The slot's own "fault" is null as well, since the race's "crash" object carries the cause. The
  // comparison stops after the first slot.
  EXPECT_TRUE(json[1].starts_with(
      "{\"race\":2,\"maze\":\"a "
      "b.MAZ\",\"turns\":4,\"rotation\":0,\"timeUp\":false,\"crash\":{\"slot\":3,\"entry\":"
      "\"YouAreFacingAWall\","
      "\"turn\":4,\"reason\":\"crashed: Aborted (SIGABRT)\",\"text\":\"" +
      red +
      "\"},\"slots\":[{\"slot\":1,\"brain\":\"Black.so\","
      "\"name\":\"\",\"arrived\":null,\"turn\":null,\"order\":null,\"invalid\":null,"
      "\"fault\":null,\"fewest\":null,\"start\":null,\"decisions\":0},"))
      << json[1];
}

}  // namespace
}  // namespace skitterun
