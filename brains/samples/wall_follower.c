/* The Left Hand (built with FOLLOW_RIGHT_HAND: the Right Hand), a wall follower. It first turns so
 * that the outer wall right behind the start line is at its hand, then keeps that hand on the wall:
 * after every step it turns toward its hand to look, goes that way when it is open, and otherwise
 * turns back and tries straight on, then away from its hand. The exit is a gap in the outer wall,
 * so following that wall from the start always gets there; a follower that took whatever wall it
 * met first could circle an island for ever. */
#include <skitterun/ant_brain.h>

#ifdef FOLLOW_RIGHT_HAND
#define FOLLOWER_NAME "Right Hand"
#define TOWARD_HAND SKITTERUN_RIGHT
#define AWAY_FROM_HAND SKITTERUN_LEFT
#else
#define FOLLOWER_NAME "Left Hand"
#define TOWARD_HAND SKITTERUN_LEFT
#define AWAY_FROM_HAND SKITTERUN_RIGHT
#endif

enum TStep {
  FIND_OUTER_WALL, /* facing North at the start, the outer wall behind */
  TRY_AHEAD,       /* the block at hand is known to be a wall */
  STEPPED,         /* just advanced: the hand side is unknown */
  LOOKING_AT_HAND  /* turned toward the hand side to see whether it is open */
};

static enum TStep step;

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  step = FIND_OUTER_WALL;
  SkitterunSetName(name, FOLLOWER_NAME);
}

static unsigned char Decide(int wall_ahead) {
  switch (step) {
    case FIND_OUTER_WALL:
      step = TRY_AHEAD;
      return TOWARD_HAND;
    case TRY_AHEAD:
      if (wall_ahead) return AWAY_FROM_HAND;
      step = STEPPED;
      return SKITTERUN_ADVANCE;
    case STEPPED:
      step = LOOKING_AT_HAND;
      return TOWARD_HAND;
    case LOOKING_AT_HAND:
      if (wall_ahead) {
        step = TRY_AHEAD;
        return AWAY_FROM_HAND;
      }
      step = STEPPED;
      return SKITTERUN_ADVANCE;
  }
  return AWAY_FROM_HAND;
}

unsigned char YouAreFacingAWall(void) {
  return Decide(1);
}

unsigned char YouAreNotFacingAWall(void) {
  return Decide(0);
}
