/* Writes through a null pointer in a function of its own on its third call of any entry point (the
 * second turn, facing a wall or not): the crash whose place the tests look for, on the line marked
 * below. Built with debug information and without. */
#include <skitterun/ant_brain.h>

static unsigned calls;
static int* volatile nowhere;

__attribute__((noinline, no_sanitize("undefined"))) static void Step(void) {
  if (++calls == 3) *nowhere = 1; /* the crash site */
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  Step();
  SkitterunSetName(name, "Crash Site");
}

unsigned char YouAreFacingAWall(void) {
  Step();
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
  Step();
  return SKITTERUN_ADVANCE;
}
