#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>

#include "tools/output.h"
#include "tools/race_job.h"
#include "tools/statistics.h"

namespace skitterun {
namespace {

using namespace std::chrono_literals;

TSlotOutcome Arrived(std::int32_t turn, std::uint8_t order, std::optional<std::int32_t> fewest) {
  TSlotOutcome s;
  s.name = "Ant";
  s.arrived = true;
  s.turn = turn;
  s.order = order;
  s.fewestAdvances = fewest;
  return s;
}

TSlotOutcome Stranded(std::optional<std::int32_t> fewest) {
  TSlotOutcome s;
  s.name = "Ant";
  s.fewestAdvances = fewest;
  return s;
}

TEST(SlotStats, SummarisesTheRacesASlotFinished) {
  TSlotStats even;  // four arrivals: the median lies between the middle two
  for (const TSlotOutcome& s : {Arrived(30, 2, 10), Arrived(10, 1, 10), Arrived(100, 6, 20),
                                Arrived(20, 1, 10), Stranded(10), Stranded(std::nullopt)}) {
    even.Add(s);
  }
  EXPECT_EQ(even.Races(), 6u);
  EXPECT_EQ(even.Arrivals(), 4u);
  EXPECT_DOUBLE_EQ(*even.MeanTurns(), 40.0);
  EXPECT_DOUBLE_EQ(*even.MedianTurns(), 25.0);
  EXPECT_EQ(even.WorstTurns(), 100);
  EXPECT_EQ(even.Wins(), 2u);
  EXPECT_DOUBLE_EQ(*even.MeanFewestAdvances(), 12.0);           // 60 over the five solvable mazes
  EXPECT_DOUBLE_EQ(*even.TurnsPerFewestAdvance(), 160.0 / 50);  // over the four it finished

  TSlotStats odd;
  for (const TSlotOutcome& s : {Arrived(7, 3, 5), Arrived(7, 2, 5), Arrived(5, 4, 5)}) odd.Add(s);
  EXPECT_DOUBLE_EQ(*odd.MedianTurns(), 7.0);
  EXPECT_EQ(odd.Wins(), 0u);

  TSlotStats never;
  never.Add(Stranded(std::nullopt));
  EXPECT_FALSE(never.MeanTurns());
  EXPECT_FALSE(never.MedianTurns());
  EXPECT_FALSE(never.WorstTurns());
  EXPECT_FALSE(never.MeanFewestAdvances());
  EXPECT_FALSE(never.TurnsPerFewestAdvance());
  EXPECT_FALSE(never.MicrosecondsPerDecision());
}

TEST(SlotStats, AddsUpInvalidAnswersDecisionsAndTheirTime) {
  TSlotStats stats;
  TSlotOutcome a = Arrived(10, 1, 5);
  a.invalid = 2;
  a.decisions = 10;
  a.timedDecisions = 3;
  a.timedNanoseconds = 3000;
  TSlotOutcome b = Stranded(5);
  b.invalid = 1;
  b.decisions = 40;
  b.timedDecisions = 1;
  b.timedNanoseconds = 9000;
  stats.Add(a);
  stats.Add(b);
  EXPECT_EQ(stats.Invalid(), 3u);
  EXPECT_EQ(stats.Decisions(), 50u);
  EXPECT_DOUBLE_EQ(*stats.MicrosecondsPerDecision(), 3.0);
}

// A crashed race has no results: it counts against the slot being called, or against nobody.
TEST(MazeSetStats, CountsACrashAgainstTheSlotBeingCalled) {
  TMazeSetStats set;
  TRaceOutcome ended;
  for (TSlotOutcome& s : ended.bySlot) s = Arrived(50, 1, 10);
  TRaceOutcome inSlot3 = ended;
  inSlot3.crash = CrashAt(ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4, "was killed");
  TRaceOutcome outside = ended;
  outside.crash = CrashAt(0, 4, "was killed");
  for (const TRaceOutcome* o : {&ended, &inSlot3, &outside}) set.Add(*o);
  EXPECT_EQ(set.races, 3u);
  EXPECT_EQ(set.crashed, 2u);
  EXPECT_EQ(set.crashedOutsideBrains, 1u);
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const TSlotStats& s = set.bySlot[static_cast<std::size_t>(slot - 1)];
    EXPECT_EQ(s.Races(), 1u) << slot;
    EXPECT_EQ(s.Crashes(), slot == 3 ? 1u : 0u) << slot;
  }
}

TEST(RaceCrash, NamesTheSlotEntryAndTurnFromTheStatusItLeft) {
  const struct {
    std::uint32_t activity;
    std::int32_t turn;
    const char* text;
  } cases[] = {
      {ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4,
       "slot 3 (Red) was killed by SIGABRT (Aborted) in YouAreFacingAWall at turn 4"},
      {ActivityCode(6, TBrainEntry::YouAreNotFacingAWall), 12,
       "slot 6 (Fuchsia) was killed by SIGABRT (Aborted) in YouAreNotFacingAWall at turn 12"},
      {ActivityCode(1, TBrainEntry::Reset), 0,
       "slot 1 (Black) was killed by SIGABRT (Aborted) in Reset during the placement"},
      {0, 9, "the race was killed by SIGABRT (Aborted) outside any brain call at turn 9"},
      // Status a brain scribbled over: no slot 9, no entry 0.
      {ActivityCode(9, TBrainEntry::Reset), 2,
       "the race was killed by SIGABRT (Aborted) outside any brain call at turn 2"},
      {ActivityCode(2, TBrainEntry::None), 2,
       "the race was killed by SIGABRT (Aborted) outside any brain call at turn 2"},
  };
  for (const auto& c : cases) {
    const TRaceOutcome lost =
        LostRaceOutcome(5, {TJobFailure::Signal, SIGABRT, c.activity, c.turn}, 60s);
    EXPECT_EQ(lost.race, 5u);
    ASSERT_TRUE(lost.crash);
    EXPECT_EQ(lost.crash->Describe(), c.text);
  }
}

TEST(ResultText, QuotesCsvFieldsAndEscapesJsonStrings) {
  const struct {
    const char* text;
    const char* csv;
    const char* json;
  } cases[] = {
      {"Mapper", "Mapper", "\"Mapper\""},
      {"", "", "\"\""},
      {"Left, then right", "\"Left, then right\"", "\"Left, then right\""},
      {"the \"best\"", "\"the \"\"best\"\"\"", "\"the \\\"best\\\"\""},
      {" padded ", "\" padded \"", "\" padded \""},
      {"two\nlines", "\"two\nlines\"", "\"two\\nlines\""},
      {"back\\slash\x01", "back\\slash\x01", "\"back\\\\slash\\u0001\""},
      {"Trémaux", "Trémaux", "\"Trémaux\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
}

// What a writer puts on a descriptor, read back.
std::string Written(TOutputFormat format, const std::vector<TRaceOutcome>& outcomes,
                    const TMazeSource& maze) {
  const int fd = memfd_create("results", 0);
  {
    TOutputStream out(fd, "results");
    const auto writer = MakeResultWriter(format, out);
    for (const TRaceOutcome& o : outcomes) writer->Race(o, maze);
    out.Flush();
  }
  std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
  return text;
}

TEST(ResultWriters, WriteARowPerSlotOrAnObjectPerRace) {
  TRaceOutcome ended;
  ended.race = 1;
  ended.turns = 90;
  for (std::size_t i = 0; i < SlotCount; ++i) {
    ended.bySlot[i] = i % 2 ? Stranded(70)
                            : Arrived(static_cast<std::int32_t>(80 + i),
                                      static_cast<std::uint8_t>(i / 2 + 1), 70);
    ended.bySlot[i].name = "B" + std::to_string(i + 1);
  }
  ended.bySlot[0].name = "Odd, \"one\"";
  ended.bySlot[1].invalid = 3;
  TRaceOutcome crashed;
  crashed.race = 2;
  crashed.turns = 4;
  crashed.crash = CrashAt(ActivityCode(3, TBrainEntry::YouAreFacingAWall), 4,
                          "was killed by SIGABRT (Aborted)");
  const TMazeSource maze = TMazeSource::Generated(17, 0);

  EXPECT_EQ(Written(TOutputFormat::Csv, {ended, crashed}, maze),
            "race,maze,slot,brain,name,arrived,turn,order,invalid,crash\n"
            "1,seed:17,1,Black.so,\"Odd, \"\"one\"\"\",true,80,1,0,\n"
            "1,seed:17,2,Maroon.so,B2,false,,,3,\n"
            "1,seed:17,3,Red.so,B3,true,82,2,0,\n"
            "1,seed:17,4,Green.so,B4,false,,,0,\n"
            "1,seed:17,5,Blue.so,B5,true,84,3,0,\n"
            "1,seed:17,6,Fuchsia.so,B6,false,,,0,\n"
            "2,seed:17,1,Black.so,,,,,,slot 3 (Red) was killed by SIGABRT (Aborted) in "
            "YouAreFacingAWall at turn 4\n"
            "2,seed:17,2,Maroon.so,,,,,,slot 3 (Red) was killed by SIGABRT (Aborted) in "
            "YouAreFacingAWall at turn 4\n"
            "2,seed:17,3,Red.so,,,,,,slot 3 (Red) was killed by SIGABRT (Aborted) in "
            "YouAreFacingAWall at turn 4\n"
            "2,seed:17,4,Green.so,,,,,,slot 3 (Red) was killed by SIGABRT (Aborted) in "
            "YouAreFacingAWall at turn 4\n"
            "2,seed:17,5,Blue.so,,,,,,slot 3 (Red) was killed by SIGABRT (Aborted) in "
            "YouAreFacingAWall at turn 4\n"
            "2,seed:17,6,Fuchsia.so,,,,,,slot 3 (Red) was killed by SIGABRT (Aborted) in "
            "YouAreFacingAWall at turn 4\n");

  const std::vector<std::string> json = [&] {
    std::vector<std::string> lines;
    std::istringstream in(
        Written(TOutputFormat::Json, {ended, crashed}, TMazeSource::Loaded("a b.MAZ", {})));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0],
            "{\"race\":1,\"maze\":\"a b.MAZ\",\"turns\":90,\"crash\":null,\"slots\":["
            "{\"slot\":1,\"brain\":\"Black.so\",\"name\":\"Odd, "
            "\\\"one\\\"\",\"arrived\":true,\"turn\":80,\"order\":1,\"invalid\":0},"
            "{\"slot\":2,\"brain\":\"Maroon.so\",\"name\":\"B2\",\"arrived\":false,\"turn\":null,"
            "\"order\":null,\"invalid\":3},"
            "{\"slot\":3,\"brain\":\"Red.so\",\"name\":\"B3\",\"arrived\":true,\"turn\":82,"
            "\"order\":2,\"invalid\":0},"
            "{\"slot\":4,\"brain\":\"Green.so\",\"name\":\"B4\",\"arrived\":false,\"turn\":null,"
            "\"order\":null,\"invalid\":0},"
            "{\"slot\":5,\"brain\":\"Blue.so\",\"name\":\"B5\",\"arrived\":true,\"turn\":84,"
            "\"order\":3,\"invalid\":0},"
            "{\"slot\":6,\"brain\":\"Fuchsia.so\",\"name\":\"B6\",\"arrived\":false,\"turn\":null,"
            "\"order\":null,\"invalid\":0}]}");
  EXPECT_TRUE(json[1].starts_with(
      "{\"race\":2,\"maze\":\"a "
      "b.MAZ\",\"turns\":4,\"crash\":{\"slot\":3,\"entry\":\"YouAreFacingAWall\","
      "\"turn\":4,\"reason\":\"was killed by SIGABRT (Aborted)\",\"text\":\"slot 3 (Red) was "
      "killed by "
      "SIGABRT (Aborted) in YouAreFacingAWall at turn "
      "4\"},\"slots\":[{\"slot\":1,\"brain\":\"Black.so\","
      "\"name\":\"\",\"arrived\":null,\"turn\":null,\"order\":null,\"invalid\":null},"))
      << json[1];
}

}  // namespace
}  // namespace skitterun
