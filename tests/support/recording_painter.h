#pragma once

#include <vector>

#include "maze/painter.h"

namespace skitterun::test {

// Keeps every painting call in order, so tests can see what was painted and when.
class TRecordingPainter final : public TMazePainter {
 public:
  enum class TKind { Block, LiveSurface, BoardImage, Lounge };
  struct TCall {
    TKind kind;
    int x = 0;
    int y = 0;
    bool wall = false;
    friend bool operator==(const TCall&, const TCall&) = default;
  };

  void PaintBlock(int x, int y, bool isWall) override {
    calls.push_back({TKind::Block, x, y, isWall});
  }
  void ShowLiveSurface() override { calls.push_back({TKind::LiveSurface}); }
  void ShowBoardImage() override { calls.push_back({TKind::BoardImage}); }
  void DrawWinnersLounge() override { calls.push_back({TKind::Lounge}); }

  std::vector<TCall> calls;
};

}  // namespace skitterun::test
