#include "plugin/brain_canvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "plugin/brain_host.h"
#include "plugin/brain_library.h"
#include "skitterun/ant_brain.h"
#include "support/brain_folder.h"

namespace skitterun {
namespace {

using namespace test;

TCanvasOp Mark(std::int32_t x, std::int32_t y, std::uint32_t colour) {
  return {TCanvasOp::Mark, x, y, colour, {}};
}
TCanvasOp Write(std::int32_t x, std::int32_t y, std::string text) {
  return {TCanvasOp::Write, x, y, 0, std::move(text)};
}
TCanvasOp Log(std::string line) {
  return {TCanvasOp::Log, 0, 0, 0, std::move(line)};
}
const TCanvasOp Clear{TCanvasOp::Clear, 0, 0, 0, {}};

// The line a recorder adds, once a race, when it drops what a brain draws past its caps.
const TCanvasOp CapsLine =
    Log("The canvas keeps 10000 operations a call and 1000000 a race: what "
        "this brain draws past them is dropped.");

// A recorder drawn on through its table, as a brain draws.
struct TDrawing {
  TCanvasRecorder recorder;
  const SkitterunCanvas& table = *static_cast<const SkitterunCanvas*>(recorder.Table());
  TDrawing() { recorder.SetRecording(true); }
  void Draw(TCanvasOp::TKind kind, std::size_t count) const {
    const std::string line(CanvasLineBytes, 'l');
    for (std::size_t i = 0; i < count; ++i) {
      if (kind == TCanvasOp::Mark) table.Mark(table.context, static_cast<int>(i % 32), 0, 1);
      if (kind == TCanvasOp::Log) table.Log(table.context, line.c_str());
    }
  }
};

TEST(BrainCanvas, OperationsComeBackAsTheyWentAndBadBytesAreRefused) {
  const TCanvasOps ops{Mark(-3, 41, 0xFFFFFF),     Write(0, 0, "\xC3\xA4z"),     Clear, Log(""),
                       Log(std::string(200, 'x')), Mark(INT32_MIN, INT32_MAX, 0)};
  EXPECT_EQ(DecodeCanvasOps(EncodeCanvasOps(ops)), ops);
  const std::string bytes = EncodeCanvasOps(ops);
  for (const std::size_t cut : {std::size_t{1}, std::size_t{14}, bytes.size() - 1})
    EXPECT_THROW(DecodeCanvasOps(std::string_view(bytes).substr(0, cut)), std::invalid_argument);
  std::string unknown = bytes;
  unknown[0] = 9;
  EXPECT_THROW(DecodeCanvasOps(unknown), std::invalid_argument);
}

// The bytes docs/FORMATS.md gives for each operation: records written by one build are read by
// the next.
TEST(BrainCanvas, EachOperationHasItsDocumentedBytes) {
  const struct {
    TCanvasOp op;
    std::string hex;
  } cases[] = {
      {Mark(1, 2, 0x66CCFF), "000100000002000000ffcc66000000"},
      {Mark(-1, 0, 0x808080), "00ffffffff00000000808080000000"},
      {Write(1, 2, "12"), "0101000000020000000000000002003132"},
      {Clear, "020000000000000000000000000000"},
      {Log("hi"), "0300000000000000000000000002006869"},
  };
  for (const auto& [op, hex] : cases) {
    std::string bytes;
    for (const char c : EncodeCanvasOps({op})) {
      constexpr char Digits[] = "0123456789abcdef";
      bytes += Digits[static_cast<std::uint8_t>(c) >> 4];
      bytes += Digits[static_cast<std::uint8_t>(c) & 15];
    }
    EXPECT_EQ(bytes, hex);
  }
}

// What a turn's operations leave standing, as the window keeps them: the same picture, over one
// that was there before, from fewer operations.
TEST(BrainCanvas, APicturesOperationsAreTheOnesThatStand) {
  struct TCase {
    TCanvasOps ops;
    TCanvasOps standing;
  };
  const TCase cases[] = {
      {{}, {}},
      {{Log("only a line")}, {}},
      {{Mark(1, 1, 1), Log("a line"), Mark(1, 1, 2), Write(1, 1, "a"), Write(1, 1, "")},
       {Mark(1, 1, 2), Write(1, 1, "")}},
      {{Mark(1, 1, 1), Clear, Mark(2, 2, 2), Clear, Write(3, 3, "x")}, {Clear, Write(3, 3, "x")}},
      {{Mark(1, 1, 1), Write(1, 1, "a"), Mark(2, 2, 2), Mark(1, 1, 3)},
       {Write(1, 1, "a"), Mark(2, 2, 2), Mark(1, 1, 3)}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PictureOps(c.ops), c.standing) << c.ops.size();
    TCanvasPicture all;
    TCanvasPicture standing;
    for (TCanvasPicture* picture : {&all, &standing})
      picture->Apply({Mark(1, 1, 9), Write(3, 3, "old"), Mark(5, 5, 5)});
    all.Apply(c.ops);
    standing.Apply(PictureOps(c.ops));
    EXPECT_EQ(standing.Marks(), all.Marks()) << c.ops.size();
    EXPECT_EQ(standing.Texts(), all.Texts()) << c.ops.size();
  }
}

// What a recorder keeps of calls that draw a lot: all up to its caps, then one line a race saying
// that the rest is dropped; a call's cap counts again at the next call, a race's at the next race.
TEST(BrainCanvas, ARecorderKeepsWithinItsCapsAndSaysOnceARaceThatItDropsTheRest) {
  struct TStep {
    TCanvasOp::TKind kind;
    std::size_t drawn;
    std::size_t kept;
    bool told = false;     // the caps' line follows what was kept
    bool newRace = false;  // before this call
  };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
  };
  const std::size_t call = CanvasCallOps;
  const auto fullRace = [call](std::vector<TStep> steps) {
    while (steps.size() < CanvasRaceOps / call) steps.push_back({TCanvasOp::Mark, call, call});
    return steps;
  };
  // A 200-byte line weighs 13 operations.
  const std::size_t lines =
      call / ((CanvasLineBytes + CanvasLogBytesAnOp - 1) / CanvasLogBytesAnOp);
  std::vector<TStep> raceThenOver = fullRace({});
  raceThenOver.push_back({TCanvasOp::Mark, 5, 0, true});
  raceThenOver.push_back({TCanvasOp::Mark, call + 1, 0});
  raceThenOver.push_back({TCanvasOp::Mark, 7, 7, false, true});
  raceThenOver.push_back({TCanvasOp::Mark, call + 1, call, true});
  std::vector<TStep> raceMidCall = fullRace({{TCanvasOp::Mark, 5, 5}});
  raceMidCall.push_back({TCanvasOp::Mark, call, call - 5, true});
  const TCase cases[] = {
      {"within the caps", {{TCanvasOp::Mark, 10, 10}, {TCanvasOp::Mark, call, call}}},
      {"past a call's cap, twice",
       {{TCanvasOp::Mark, call + 5, call, true},
        {TCanvasOp::Mark, 3, 3},
        {TCanvasOp::Mark, 2 * call, call}}},
      {"long log lines weigh more", {{TCanvasOp::Log, lines + 1, lines, true}}},
      {"past a race's cap, then a new race", raceThenOver},
      {"a race's cap within a call", raceMidCall},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDrawing drawing;
    drawing.recorder.NewRace();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const TStep& step = c.steps[i];
      SCOPED_TRACE(::testing::Message() << "call " << i);
      if (step.newRace) drawing.recorder.NewRace();
      {
        const TCanvasRecorder::TCall open(&drawing.recorder);
        drawing.Draw(step.kind, step.drawn);
      }
      const TCanvasOps ops = drawing.recorder.Take();
      const std::size_t kept = ops.size() - (step.told ? 1 : 0);
      ASSERT_EQ(kept, step.kept);
      for (std::size_t k = 0; k < kept; ++k) ASSERT_EQ(ops[k].kind, step.kind);
      if (step.told) {
        EXPECT_EQ(ops.back(), CapsLine);
      }
    }
  }
}

// A text is cut where it is drawn to the characters the board shows, a character being at most four
// bytes whatever the brain wrote, so that no text can outgrow a host's packet or a record's line.
TEST(BrainCanvas, TextsAreCutToTheirShownCharactersWhereTheyAreDrawn) {
  const auto repeated = [](const std::string& part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += part;
    return text;
  };
  struct TCase {
    std::string text;
    std::string kept;
  };
  const TCase cases[] = {
      {"", ""},
      {"ab", "ab"},
      {repeated("x", 5000), "xxx"},
      {repeated("\xC3\xA4", 35000), "\xC3\xA4\xC3\xA4\xC3\xA4"},  // 70,000 bytes
      {repeated("\xF0\x9F\x90\x9C", 5), repeated("\xF0\x9F\x90\x9C", 3)},
      {"a\xE2\x82\xAC"
       "b\xE2\x82\xAC",
       "a\xE2\x82\xAC"
       "b"},
      // Not UTF-8: continuing bytes with nothing to continue, four at most to a character.
      {repeated("\x80", 5000), repeated("\x80", 12)},
      {"\xC3" + repeated("\xA4", 4999), "\xC3" + repeated("\xA4", 11)},
  };
  for (const TCase& c : cases) {
    TDrawing drawing;
    {
      const TCanvasRecorder::TCall open(&drawing.recorder);
      drawing.table.Write(drawing.table.context, 1, 2, c.text.c_str());
    }
    const TCanvasOps ops = drawing.recorder.Take();
    ASSERT_EQ(ops.size(), 1u) << c.text.size();
    EXPECT_EQ(ops[0].text, c.kept) << c.text.size();
    EXPECT_EQ(DecodeCanvasOps(EncodeCanvasOps(ops)), ops);
  }

  // The longest a call's operations can encode to, as a record line or a host's packets hold them.
  TDrawing drawing;
  {
    const TCanvasRecorder::TCall open(&drawing.recorder);
    const std::string longest = repeated("\xF0\x9F\x90\x9C", 3);
    for (std::size_t i = 0; i <= CanvasCallOps; ++i)
      drawing.table.Write(drawing.table.context, 0, 0, longest.c_str());
  }
  const std::string bytes = EncodeCanvasOps(drawing.recorder.Take());
  EXPECT_LE(bytes.size(), CanvasCallBytes);
  EXPECT_GT(bytes.size(), CanvasCallBytes - CanvasLineBytes);
}

// Only the thread that called the brain draws, and only until the call returns: another thread's
// drawing, before, during or after it, is dropped without the recorder being touched.
TEST(BrainCanvas, ARecorderKeepsOnlyWhatTheCallingThreadDrawsDuringTheCall) {
  TDrawing drawing;
  const SkitterunCanvas& table = drawing.table;
  table.Mark(table.context, 9, 9, 9);  // no call yet
  {
    const TCanvasRecorder::TCall open(&drawing.recorder);
    table.Mark(table.context, 1, 1, 1);
    std::thread([&table] {
      table.Mark(table.context, 2, 2, 2);
      table.Write(table.context, 2, 2, "two");
      table.Log(table.context, "beside");
      table.Clear(table.context);
    }).join();
    {
      // Another brain's call within it.
      TCanvasRecorder other;
      other.SetRecording(true);
      const TCanvasRecorder::TCall inner(&other);
      table.Mark(table.context, 3, 3, 3);
    }
    table.Mark(table.context, 5, 5, 5);
  }
  table.Mark(table.context, 6, 6, 6);  // returned
  EXPECT_EQ(drawing.recorder.Take(), (TCanvasOps{Mark(1, 1, 1), Mark(5, 5, 5)}));

  // Nor is what no start block of the grid could show kept.
  {
    const TCanvasRecorder::TCall open(&drawing.recorder);
    table.Mark(table.context, -39, 39, 1);
    table.Mark(table.context, 40, 0, 2);
    table.Mark(table.context, 0, -40, 3);
    table.Write(table.context, INT32_MIN, 0, "far");
    table.Write(table.context, 39, -39, "near");
  }
  EXPECT_EQ(drawing.recorder.Take(), (TCanvasOps{Mark(-39, 39, 1), Write(39, -39, "nea")}));

  // A thread drawing without pause while calls open, draw, close and are taken: only the calls'
  // own marks come back (the sanitizer builds see any touch of the recorder from that thread).
  std::atomic<bool> stop = false;
  std::thread beside([&] {
    while (!stop) table.Mark(table.context, 7, 7, 7);
  });
  for (int i = 0; i < 20000; ++i) {
    {
      const TCanvasRecorder::TCall open(&drawing.recorder);
      table.Mark(table.context, i % 32, 0, 1);
    }
    ASSERT_EQ(drawing.recorder.Take(), (TCanvasOps{Mark(i % 32, 0, 1)}));
  }
  stop = true;
  beside.join();
}

// A library that draws is handed its table when it is bound; one that does not is bound as ever.
// One that draws from threads of its own as well leaves the same operations as one that does not.
TEST(BrainCanvas, ALibraryIsHandedItsCanvasAndRecordsOnlyWhenAsked) {
  for (const char* name : {"Painter", "ThreadPainter"}) {
    SCOPED_TRACE(name);
    TLibraryBrain painter(2, TestBrain(name));
    ASSERT_TRUE(painter.UsesCanvas());
    painter.Reset();
    EXPECT_FALSE(painter.Canvas().HasOps());  // off: kept nothing

    painter.Canvas().SetRecording(true);
    painter.Reset();
    painter.YouAreFacingAWall();
    painter.YouAreNotFacingAWall();
    EXPECT_EQ(painter.Canvas().Take(),
              (TCanvasOps{Clear, Mark(0, 0, 0x00FFFF), Log("placed"), Mark(1, 1, 0x00FF00),
                          Write(1, 1, "wal"), Log("open")}));
    EXPECT_FALSE(painter.Canvas().HasOps());  // its own thread goes on drawing, to no avail
  }

  TLibraryBrain plain(2, TestBrain("Counter"));
  EXPECT_FALSE(plain.UsesCanvas());
}

// What each drawing sample shows after its first answer: the colours it marks with, and its lines.
TEST(BrainCanvas, TheSamplesDrawWhatTheyBelieve) {
  struct TCase {
    const char* brain;
    std::set<std::uint32_t> colours;
    std::size_t lines;
    TCanvasPicture::TBlock marked;  // in the brain's own coordinates, whatever slot it races from
  };
  const TCase cases[] = {
      {"Mapper", {0x66CCFF}, 1, {1, 0}},    // the route ahead (East first), and a line about it
      {"Surveyor", {0xCCFFCC}, 0, {0, 1}},  // the start block and the block it saw open
      {"Tremaux", {0xFFCC00}, 0, {0, 1}},   // the trail
  };
  for (const TCase& c : cases) {
    TLibraryBrain brain(1, test::SampleBrain(c.brain));
    ASSERT_TRUE(brain.UsesCanvas()) << c.brain;
    brain.Canvas().SetRecording(true);
    brain.Reset();
    brain.YouAreNotFacingAWall();
    std::set<std::uint32_t> colours;
    std::size_t lines = 0;
    TCanvasPicture picture;
    for (const TCanvasOp& op : brain.Canvas().Take()) {
      if (op.kind == TCanvasOp::Mark) colours.insert(op.colour);
      if (op.kind == TCanvasOp::Log) ++lines;
      picture.Apply(op);
    }
    EXPECT_EQ(colours, c.colours) << c.brain;
    EXPECT_EQ(lines, c.lines) << c.brain;
    EXPECT_TRUE(picture.Marks().contains(c.marked)) << c.brain;
  }
}

TEST(BrainCanvas, ALibraryBuiltForAnUnknownVersionIsNotBound) {
  try {
    TLibraryBrain future(4, TestBrain("FuturePainter"));
    FAIL() << "bound";
  } catch (const TBrainBindError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Slot 4 (Green): " + TestBrain("FuturePainter").string() +
                  " was built for canvas version 7, which this program does not know (it knows "
                  "1): rebuild it with this program's skitterun/ant_brain.h.");
  }
}

// Through a host, a call's drawing arrives with its answer, and its log lines are printed lines;
// what a brain draws from threads of its own does not arrive at all.
TEST(BrainCanvas, AHostPassesOnWhatItsBrainDrew) {
  THostSettings settings;
  settings.program = BRAIN_HOST_PROGRAM;
  std::vector<std::string> lines;
  settings.output = [&lines](int, std::string_view line) { lines.emplace_back(line); };
  for (const char* name : {"Painter", "ThreadPainter"}) {
    SCOPED_TRACE(name);
    lines.clear();
    THostedBrain brain(6, TestBrain(name), settings);
    brain.Bind();
    EXPECT_EQ(brain.Reset(), "Painter");
    EXPECT_EQ(brain.TakeCanvasOps(), (TCanvasOps{Clear, Mark(0, 0, 0x00FFFF), Log("placed")}));
    EXPECT_EQ(brain.YouAreFacingAWall(), 'R');
    EXPECT_EQ(brain.YouAreFacingAWall(), 'R');
    EXPECT_EQ(brain.TakeCanvasOps(), (TCanvasOps{Mark(1, 1, 0x00FF00), Write(1, 1, "wal"),
                                                 Mark(2, 1, 0x00FF00), Write(2, 1, "wal")}));
    EXPECT_TRUE(brain.TakeCanvasOps().empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"placed"}));
  }

  THostedBrain future(1, TestBrain("FuturePainter"), settings);
  EXPECT_THROW(future.Bind(), TBrainBindError);
}

// A brain drawing past the caps through a host: its long texts arrive cut, a call's flood arrives
// whole in many packets up to the cap, and the line about the caps is printed once a race.
TEST(BrainCanvas, AHostPassesOnAFloodUpToTheCaps) {
  THostSettings settings;
  settings.program = BRAIN_HOST_PROGRAM;
  std::vector<std::string> lines;
  settings.output = [&lines](int, std::string_view line) { lines.emplace_back(line); };
  THostedBrain brain(3, TestBrain("Flooder"), settings);
  brain.Bind();
  for (int race = 1; race <= 2; ++race) {
    SCOPED_TRACE(race);
    lines.clear();
    EXPECT_EQ(brain.Reset(), "Flooder");
    const TCanvasOps placed = brain.TakeCanvasOps();
    ASSERT_EQ(placed.size(), CanvasCallOps + 1);
    EXPECT_EQ(placed[0], Write(0, 0, "xxx"));
    EXPECT_EQ(placed[1], Write(1, 0, "\xC3\xA4\xC3\xA4\xC3\xA4"));
    EXPECT_EQ(placed[2], Write(2, 0, "\xF0\x9F\x90\x9C\xF0\x9F\x90\x9C\xF0\x9F\x90\x9C"));
    EXPECT_EQ(placed[3], Mark(-39, 0, 0x0000FF));
    EXPECT_EQ(placed.back(), CapsLine);
    EXPECT_EQ(brain.YouAreFacingAWall(), 'R');
    EXPECT_EQ(brain.TakeCanvasOps().size(), CanvasCallOps);
    EXPECT_EQ(lines, (std::vector<std::string>{CapsLine.text}));
  }
}

}  // namespace
}  // namespace skitterun
