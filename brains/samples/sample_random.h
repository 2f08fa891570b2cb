/* A random generator of the brain's own (xorshift64*). It is seeded from the clock and from the
 * address of its state, so two copies of one brain placed in the same instant still differ. */
#ifndef SKITTERUN_SAMPLE_RANDOM_H
#define SKITTERUN_SAMPLE_RANDOM_H

#include <stdint.h>
#include <time.h>

static inline void SampleSeed(uint64_t* state) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
  seed ^= (uint64_t)(uintptr_t)state * 0x9E3779B97F4A7C15u;
  *state = seed ? seed : 1;
}

/* A number in 0..n-1. A state of 0 (called before Reset) is seeded first: xorshift would stay at 0.
 */
static inline unsigned SampleBelow(uint64_t* state, unsigned n) {
  if (*state == 0) SampleSeed(state);
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  return (unsigned)(((*state * 0x2545F4914F6CDD1Du) >> 32) % n);
}

#endif
