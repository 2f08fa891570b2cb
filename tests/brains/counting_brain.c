/* Counts the decisions asked of this instance and tells the count in its name, so a test sees
 * whether two slots share one library's state. The count survives Reset on purpose. The name is
 * Latin-1, as an older brain would write it. */
#include <skitterun/ant_brain.h>
#include <stdio.h>

#ifndef COUNTER_NAME
#define COUNTER_NAME "Z\xE4hler"
#endif

static unsigned calls;

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  char text[64];
  snprintf(text, sizeof text, "%s %u", COUNTER_NAME, calls);
  SkitterunSetName(name, text);
}

unsigned char YouAreFacingAWall(void) {
  ++calls;
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  ++calls;
  return SKITTERUN_ADVANCE;
}
