/* The Jitterer (built with COIN_TOSSER: the Coin Tosser), the two smallest useful brains.
 *
 * The Jitterer is a pure random walk. Facing a wall it turns left or right with equal chance; in
 * the open it turns left, turns right or advances, each with chance one third. It reaches the exit
 * of any solvable maze in the end, but slowly: it remembers nothing.
 *
 * The Coin Tosser is the same, except that it always advances when it can. It covers ground fast
 * but can be trapped for ever, for example in the crossbar of a T-shaped dead end, since it never
 * turns unless it must. */
#include <skitterun/ant_brain.h>

#include "sample_random.h"

static uint64_t random_state;

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  SampleSeed(&random_state);
#ifdef COIN_TOSSER
  SkitterunSetName(name, "Coin Tosser");
#else
  SkitterunSetName(name, "Jitterer");
#endif
}

unsigned char YouAreFacingAWall(void) {
  return SampleBelow(&random_state, 2) ? SKITTERUN_LEFT : SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
#ifdef COIN_TOSSER
  return SKITTERUN_ADVANCE;
#else
  static const unsigned char answers[3] = {SKITTERUN_LEFT, SKITTERUN_RIGHT, SKITTERUN_ADVANCE};
  return answers[SampleBelow(&random_state, 3)];
#endif
}
