#include "scene_image.h"

#include "ant_drawer.h"
#include "board_painter.h"
#include "trails.h"

namespace skitterun {

QImage TSceneRenderer::Render(const TMaze& maze, const TBoardScene& scene, bool trails) {
  if (!grid_ || *grid_ != maze.Grid()) {
    TImageSurface mazeBox(BoardWidth, BoardImageHeight, false);
    TImageSurface live(BoardWidth, LiveSurfaceHeight, false);
    TBoardPainter(maze, mazeBox, live).RedrawMaze();
    clean_ = mazeBox.Pixels().copy();
    grid_ = maze.Grid();
  }
  TImageSurface board(BoardWidth, BoardImageHeight, false);
  board.Pixels() = clean_;
  TAntDrawer ants(board);
  for (const TSpriteMark& mark : scene.sprites)
    ants.DrawAnt(mark.px, mark.py, mark.color, mark.heading);
  if (trails) DrawTrails(board.Pixels(), scene.trails, board.Pixels().rect());
  return board.Pixels();
}

}  // namespace skitterun
