/*
 * Applies canvas operations to a TCanvasPicture, in a batch and singly, and checks the marks and
 * texts it holds for each block afterwards.
 */
#include "draw/canvas_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace skitterun {
namespace {

TEST(CanvasPicture, IsTheOperationsAppliedInOrder) {
  TCanvasPicture picture;
  picture.Apply({{TCanvasOp::Mark, 1, 1, 0xFF0000, {}},
                 {TCanvasOp::Mark, 1, 1, 0x0000FF, {}},
                 {TCanvasOp::Write, 2, 0, 0, "abc"},
                 {TCanvasOp::Log, 0, 0, 0, "no mark"}});
  // The second mark on (1, 1) replaces the first, and the Log leaves no trace in either map.
  EXPECT_EQ(picture.Marks(), (std::map<TCanvasPicture::TBlock, std::uint32_t>{{{1, 1}, 0x0000FF}}));
  EXPECT_EQ(picture.Texts(), (std::map<TCanvasPicture::TBlock, std::string>{{{2, 0}, "abc"}}));
  picture.Apply({TCanvasOp::Write, 2, 0, 0, ""});
  EXPECT_TRUE(picture.Texts().empty());
  // The mark on (1, 1) is still held here, so Empty also shows that Clear removes marks.
  picture.Apply({TCanvasOp::Clear, 0, 0, 0, {}});
  EXPECT_TRUE(picture.Empty());
}

// A mark keeps the colour's low 24 bits only: a brain's colour is 0xRRGGBB, whatever lies above.
TEST(CanvasPicture, AMarkKeepsOnlyTheColoursLowBits) {
  TCanvasPicture picture;
  picture.Apply({TCanvasOp::Mark, -2, 3, 0xAB123456, {}});
  EXPECT_EQ(picture.Marks(),
            (std::map<TCanvasPicture::TBlock, std::uint32_t>{{{-2, 3}, 0x123456}}));
}

}  // namespace
}  // namespace skitterun
