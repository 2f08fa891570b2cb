#include "race/brain_canvas.h"

#include <gtest/gtest.h>

#include <set>

#include "race/brain_host.h"
#include "race/brain_library.h"
#include "support/brain_folder.h"

namespace skitterun {
namespace {

using testing::TestBrain;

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

TEST(BrainCanvas, APictureIsTheOperationsAppliedInOrder) {
  TCanvasPicture picture;
  picture.Apply({Mark(1, 1, 0xFF0000), Mark(1, 1, 0x0000FF), Write(2, 0, "abc"), Log("no mark")});
  EXPECT_EQ(picture.Marks(), (std::map<TCanvasPicture::TBlock, std::uint32_t>{{{1, 1}, 0x0000FF}}));
  EXPECT_EQ(picture.Texts(), (std::map<TCanvasPicture::TBlock, std::string>{{{2, 0}, "abc"}}));
  picture.Apply(Write(2, 0, ""));
  EXPECT_TRUE(picture.Texts().empty());
  picture.Apply(Clear);
  EXPECT_TRUE(picture.Empty());
}

// A library that draws is handed its table when it is bound; one that does not is bound as ever.
TEST(BrainCanvas, ALibraryIsHandedItsCanvasAndRecordsOnlyWhenAsked) {
  TLibraryBrain painter(2, TestBrain("Painter"));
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
    TLibraryBrain brain(1, testing::SampleBrain(c.brain));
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

// Through a host, a call's drawing arrives with its answer, and its log lines are printed lines.
TEST(BrainCanvas, AHostPassesOnWhatItsBrainDrew) {
  THostSettings settings;
  settings.program = BRAIN_HOST_PROGRAM;
  std::vector<std::string> lines;
  settings.output = [&lines](int, std::string_view line) { lines.emplace_back(line); };
  THostedBrain brain(6, TestBrain("Painter"), settings);
  brain.Bind();
  EXPECT_EQ(brain.Reset(), "Painter");
  EXPECT_EQ(brain.TakeCanvasOps(), (TCanvasOps{Clear, Mark(0, 0, 0x00FFFF), Log("placed")}));
  EXPECT_EQ(brain.YouAreFacingAWall(), 'R');
  EXPECT_EQ(brain.YouAreFacingAWall(), 'R');
  EXPECT_EQ(brain.TakeCanvasOps(), (TCanvasOps{Mark(1, 1, 0x00FF00), Write(1, 1, "wal"),
                                               Mark(2, 1, 0x00FF00), Write(2, 1, "wal")}));
  EXPECT_TRUE(brain.TakeCanvasOps().empty());
  EXPECT_EQ(lines, (std::vector<std::string>{"placed"}));

  THostedBrain future(1, TestBrain("FuturePainter"), settings);
  EXPECT_THROW(future.Bind(), TBrainBindError);
}

}  // namespace
}  // namespace skitterun
