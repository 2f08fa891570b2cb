#pragma once

#include <QImage>
#include <QRect>

#include "maze/scene.h"

namespace skitterun {

// The pixel of a block that trails pass through, from the block's top-left corner, both ways.
inline constexpr int TrailCentre = 4;

// Paints the six trails into `board` (Format_RGB32) within `area`: a one-pixel line in each racer's
// colour through the centres of the blocks its ant stood on. Only white pixels take a trail, so a
// trail lies over the blocks and under the ants; where trails share a pixel, the higher slot's
// colour shows. Only the grid is painted, never the lounge.
//
//   block (x, y)        block (x + 1, y)
//   +----------+        +----------+
//   |    |     |        |    |     |      a step east: row TrailCentre from the centre of
//   |----o-----|--------|----o     |      (x, y) to the centre of (x + 1, y), both included
//   |    |     |        |          |
//   +----------+        +----------+
void DrawTrails(QImage& board, const TTrails& trails, const QRect& area);

}  // namespace skitterun
