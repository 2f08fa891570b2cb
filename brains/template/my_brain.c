/* My Brain: the smallest brain that plays by the rules. It walks straight ahead and turns right at
 * every wall, which gets it out of an empty room but not out of a maze: replace the two decisions
 * below with your own. Keep your state in static variables and start it afresh in Reset. */
#include <skitterun/ant_brain.h>

static unsigned long turns;

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  turns = 0;
  SkitterunSetName(name, "My Brain");
}

unsigned char YouAreFacingAWall(void) {
  ++turns;
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
  ++turns;
  return SKITTERUN_ADVANCE;
}
