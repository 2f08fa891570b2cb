// My C++ Brain: the C template's brain in C++. The three entry points keep the C linkage the
// header gives them; behind them any C++ will do, in an unnamed namespace so that it stays inside
// this library. Start your state afresh in Reset, and catch what you throw: an exception that
// leaves an entry point counts as a crash.
#include <skitterun/ant_brain.h>

namespace {

struct TMemory {
  unsigned long turns = 0;
};
TMemory memory;

}  // namespace

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  memory = TMemory{};
  SkitterunSetName(name, "My C++ Brain");
}

unsigned char YouAreFacingAWall() {
  ++memory.turns;
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall() {
  ++memory.turns;
  return SKITTERUN_ADVANCE;
}
