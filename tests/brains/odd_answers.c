/* Answers bytes a trace must write with care, then turns left for ever; its name needs quoting in
 * CSV and escaping in JSON. */
#include <skitterun/ant_brain.h>

static const unsigned char Answers[] = {'l', 0, ',', '"', ' ', 200, 'A'};
static unsigned next;

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  next = 0;
  SkitterunSetName(name, "Scribbler, \"odd\"");
}

static unsigned char Answer(void) {
  return next < sizeof Answers ? Answers[next++] : SKITTERUN_LEFT;
}

unsigned char YouAreFacingAWall(void) {
  return Answer();
}

unsigned char YouAreNotFacingAWall(void) {
  return Answer();
}
