/* My Brain: the smallest brain that plays by the rules. It walks straight ahead and turns right at
 * every wall, which gets it out of an empty room but not out of a maze: replace the two decisions
 * below with your own. Keep your state in static variables and start it afresh in Reset. */
#include <skitterun/ant_brain.h>
#include <stdio.h>

static unsigned long turns;

/* Optional: the canvas, to show what the brain believes over the board (see ant_brain.h). Delete
 * this function and the calls below if you do not want it. */
static const SkitterunCanvas* canvas;

unsigned SkitterunUseCanvas(const SkitterunCanvas* given) {
  canvas = given;
  return SKITTERUN_CANVAS_VERSION;
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  turns = 0;
  /* One mark: the start block, (0, 0) in the brain's own coordinates, in orange. */
  canvas->Clear(canvas->context);
  canvas->Mark(canvas->context, 0, 0, 0xFF8800);
  SkitterunSetName(name, "My Brain");
}

unsigned char YouAreFacingAWall(void) {
  char line[48];
  ++turns;
  /* One log line: it shows in the ant inspector and on the program's standard error. */
  snprintf(line, sizeof line, "wall after %lu turns", turns);
  canvas->Log(canvas->context, line);
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
  ++turns;
  return SKITTERUN_ADVANCE;
}
