/* Draws on its canvas at known calls: a mark and a log line when placed, a mark and a text at
 * every wall, a log line in the open. CANVAS_VERSION builds one for a version nobody knows;
 * CANVAS_KEEPS one that never clears its canvas, so that its marks outlast a race. */
#include <skitterun/ant_brain.h>

#ifndef CANVAS_KEEPS
#define CANVAS_KEEPS 0
#endif
#ifndef CANVAS_VERSION
#define CANVAS_VERSION SKITTERUN_CANVAS_VERSION
#endif

static const SkitterunCanvas* canvas;
static int walls;

unsigned SkitterunUseCanvas(const SkitterunCanvas* given) {
  canvas = given;
  return CANVAS_VERSION;
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  walls = 0;
  if (!CANVAS_KEEPS) canvas->Clear(canvas->context);
  canvas->Mark(canvas->context, 0, 0, 0x00FFFF); /* no ant has this colour */
  canvas->Log(canvas->context, "placed");
  SkitterunSetName(name, "Painter");
}

unsigned char YouAreFacingAWall(void) {
  ++walls;
  canvas->Mark(canvas->context, walls, 1, 0x00FF00);
  canvas->Write(canvas->context, walls, 1, "wall");
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
  canvas->Log(canvas->context, "open");
  return SKITTERUN_ADVANCE;
}
