// Lets C++ exceptions escape its entry points: a std::exception at every wall, and something that
// is no std::exception the first time it is not facing one; after that it answers normally. Built
// with THROW_AT, it answers as the misbehaving brain does instead and throws a std::exception on
// its THROW_AT-th call of any entry point, counted over the life of the process.
#include <skitterun/ant_brain.h>

#include <stdexcept>

#ifndef THROW_AT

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

#else

namespace {
unsigned calls = 0;
void Count() {
  if (++calls == THROW_AT) throw std::runtime_error("gave up");
}
}  // namespace

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  Count();
  SkitterunSetName(name, "Misbehaver");
}

unsigned char YouAreFacingAWall() {
  Count();
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall() {
  Count();
  return SKITTERUN_ADVANCE;
}

#endif
