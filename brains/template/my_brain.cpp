// My C++ Brain: the C template's brain in C++. The three entry points keep the C linkage the
// header gives them; behind them any C++ will do, in an unnamed namespace so that it stays inside
// this library. Start your state afresh in Reset, and catch what you throw: an exception that
// leaves an entry point counts as a crash.
#include <skitterun/ant_brain.h>

#include <string>

namespace {

struct TMemory {
  unsigned long turns = 0;
};
TMemory memory;

// Optional: the canvas, to show what the brain believes over the board (see ant_brain.h). Delete
// SkitterunUseCanvas and the calls below if you do not want it.
const SkitterunCanvas* canvas = nullptr;

}  // namespace

unsigned SkitterunUseCanvas(const SkitterunCanvas* given) {
  canvas = given;
  return SKITTERUN_CANVAS_VERSION;
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  memory = TMemory{};
  // One mark: the start block, (0, 0) in the brain's own coordinates, in orange.
  canvas->Clear(canvas->context);
  canvas->Mark(canvas->context, 0, 0, 0xFF8800);
  SkitterunSetName(name, "My C++ Brain");
}

unsigned char YouAreFacingAWall() {
  ++memory.turns;
  // One log line: it shows in the ant inspector and on the program's standard error.
  const std::string line = "wall after " + std::to_string(memory.turns) + " turns";
  canvas->Log(canvas->context, line.c_str());
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall() {
  ++memory.turns;
  return SKITTERUN_ADVANCE;
}
