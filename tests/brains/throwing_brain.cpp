// Lets C++ exceptions escape its entry points: a std::exception at every wall, and something that
// is no std::exception the first time it is not facing one; after that it answers normally.
#include <skitterun/ant_brain.h>

#include <stdexcept>

namespace {
bool thrown = false;
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  thrown = false;
  SkitterunSetName(name, "Thrower");
}

unsigned char YouAreFacingAWall() {
  throw std::runtime_error("walls are not my thing");
}

unsigned char YouAreNotFacingAWall() {
  if (!thrown) {
    thrown = true;
    throw 42;
  }
  return SKITTERUN_ADVANCE;
}
