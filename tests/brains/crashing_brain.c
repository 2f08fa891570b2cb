/* Calls abort() on the tenth call of any entry point (CRASH_AT of them), counted over the life of
 * the process: Reset does not start the count again, so a fresh process is the only way back. */
#include <skitterun/ant_brain.h>
#include <stdlib.h>

#ifndef CRASH_AT
#define CRASH_AT 10
#endif

static unsigned calls;

static void Count(void) {
  if (++calls == CRASH_AT) abort();
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  Count();
  SkitterunSetName(name, "Crasher");
}

unsigned char YouAreFacingAWall(void) {
  Count();
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  Count();
  return SKITTERUN_LEFT;
}
