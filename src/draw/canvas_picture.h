#pragma once

// What a brain draws, as the board shows it: marks and texts on blocks of the brain's own
// coordinates (relative to its start block, x East, y North). Plain data, so that the drawing
// knows nothing of the brain libraries that make it; a header alone, so that the host program
// needs no drawing library for it.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace skitterun {

struct TCanvasOp {
  enum TKind : std::uint8_t { Mark, Write, Clear, Log };
  TKind kind = Mark;
  std::int32_t x = 0;  // the brain's own coordinates
  std::int32_t y = 0;
  std::uint32_t colour = 0;  // 0xRRGGBB
  std::string text;          // Write: the text; Log: the line

  friend bool operator==(const TCanvasOp&, const TCanvasOp&) = default;
};
using TCanvasOps = std::vector<TCanvasOp>;

// One brain's canvas as it stands: the operations applied in order.
class TCanvasPicture {
 public:
  using TBlock = std::pair<std::int32_t, std::int32_t>;
  void Apply(const TCanvasOp& op);
  void Apply(const TCanvasOps& ops) {
    for (const TCanvasOp& op : ops) Apply(op);
  }
  const std::map<TBlock, std::uint32_t>& Marks() const { return marks_; }
  const std::map<TBlock, std::string>& Texts() const { return texts_; }
  bool Empty() const { return marks_.empty() && texts_.empty(); }

 private:
  std::map<TBlock, std::uint32_t> marks_;
  std::map<TBlock, std::string> texts_;
};

inline void TCanvasPicture::Apply(const TCanvasOp& op) {
  switch (op.kind) {
    case TCanvasOp::Mark:
      marks_[{op.x, op.y}] = op.colour & 0xFFFFFF;
      break;
    case TCanvasOp::Write:
      if (op.text.empty()) {
        texts_.erase({op.x, op.y});
      } else {
        texts_[{op.x, op.y}] = op.text;
      }
      break;
    case TCanvasOp::Clear:
      marks_.clear();
      texts_.clear();
      break;
    case TCanvasOp::Log:
      break;
  }
}

}  // namespace skitterun
