#pragma once

#include <QImage>
#include <optional>

#include "maze/grid.h"
#include "maze/scene.h"

namespace skitterun {

// Board images of a race at any moment, as the window's board shows it then: the maze as a load
// redraws it (blocks, exit marker, an empty lounge), the sprites in view in the order they were
// drawn, and the trails when wanted. The clean board of the last maze is kept, so many moments of
// one race cost a copy each. Needs a QGuiApplication for the lounge's caption.
class TSceneRenderer {
 public:
  QImage Render(const TMaze& maze, const TBoardScene& scene, bool trails);

 private:
  std::optional<TWallGrid> grid_;
  QImage clean_;
};

}  // namespace skitterun
