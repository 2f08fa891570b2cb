#pragma once

#include <QImage>
#include <optional>

#include "canvas_picture.h"
#include "maze/grid.h"
#include "maze/scene.h"

namespace skitterun {

// Board images of a race at any moment, as the window's board shows it then: the maze as a load
// redraws it (blocks, exit marker, an empty lounge), the sprites in view in the order they were
// drawn, and the trails when wanted. The clean board of the last maze is kept, so many moments of
// one race cost a copy each. Needs a QGuiApplication for the lounge's caption.
// A brain's canvas on the board: its picture, and the start block of the slot it races in.
struct TCanvasLayer {
  const TCanvasPicture* picture = nullptr;  // none: no canvas shown
  int startX = 0;
  int startY = 0;
};

class TSceneRenderer {
 public:
  // With a canvas, its marks lie under the sprites, as on the live board.
  QImage Render(const TMaze& maze, const TBoardScene& scene, bool trails,
                const TCanvasLayer* canvas = nullptr);

 private:
  std::optional<TWallGrid> grid_;
  QImage clean_;
};

}  // namespace skitterun
