/* Gives as its name the file dladdr says it was loaded from, as a brain looking for its files
 * beside it asks, and turns left for ever. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <skitterun/ant_brain.h>

static const char here = 0;

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  Dl_info info;
  SkitterunSetName(name, dladdr(&here, &info) && info.dli_fname ? info.dli_fname : "?");
}

unsigned char YouAreFacingAWall(void) {
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_LEFT;
}
