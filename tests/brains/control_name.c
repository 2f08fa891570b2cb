/* A name that would recolour a terminal and break a table's line, were it shown as it is; turns
 * left for ever. */
#include <skitterun/ant_brain.h>

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  SkitterunSetName(name, "\x1b[31mRed\n");
}

unsigned char YouAreFacingAWall(void) {
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_LEFT;
}
