/* A brain that forgot one entry point: it cannot be bound. */
#include <skitterun/ant_brain.h>

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  SkitterunSetName(name, "Forgetful");
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_ADVANCE;
}
