/*
 * Composes a board image in layers: the clean maze, the canvas, the sprites, then the trails. The
 * maze is repainted only when its grid differs from the one kept.
 */
#include "scene_image.h"

#include "ant_drawer.h"
#include "board_painter.h"
#include "canvas_marks.h"
#include "trails.h"

namespace skitterun {

QImage TSceneRenderer::Render(const TMaze& maze, const TBoardScene& scene, bool trails,
                              const TCanvasLayer* canvas) {
  if (!grid_ || *grid_ != maze.Grid()) {
    TImageSurface mazeBox(BoardWidth, BoardImageHeight, false);
    // The painter needs a live surface too; this one is thrown away.
    TImageSurface live(BoardWidth, LiveSurfaceHeight, false);
    TBoardPainter(maze, mazeBox, live).RedrawMaze();
    clean_ = mazeBox.Pixels().copy();
    grid_ = maze.Grid();
  }
  TImageSurface board(BoardWidth, BoardImageHeight, false);
  // QImage shares pixels until one side is written, so drawing on the board leaves clean_
  // unchanged.
  board.Pixels() = clean_;
  if (canvas && canvas->picture) {
    DrawCanvasMarks(board.Pixels(), *canvas->picture, canvas->startX, canvas->startY,
                    board.Pixels().rect());
  }
  DrawSpritesOver(board, scene.sprites, board.Pixels().rect());
  if (trails) DrawTrails(board.Pixels(), scene.trails, board.Pixels().rect());
  return board.Pixels();
}

}  // namespace skitterun
