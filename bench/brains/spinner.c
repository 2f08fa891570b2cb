/* The cheapest brain there is: it turns left whatever it is asked and so never arrives, which makes
 * a race's number of decisions exactly six per turn. */
#include <skitterun/ant_brain.h>

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  SkitterunSetName(name, "Spinner");
}

unsigned char YouAreFacingAWall(void) {
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_LEFT;
}
