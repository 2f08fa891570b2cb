/* A name that would recolour a terminal and break a table's line, were it shown as it is; turns
 * left for ever. CONTROL_NAME gives another name of the kind, such as markup for a web page. */
#include <skitterun/ant_brain.h>

#ifndef CONTROL_NAME
#define CONTROL_NAME "\x1b[31mRed\n"
#endif

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  SkitterunSetName(name, CONTROL_NAME);
}

unsigned char YouAreFacingAWall(void) {
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_LEFT;
}
