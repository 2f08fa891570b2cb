/* Answers as the misbehaving brain does, and at its FORK_AT-th call of a race (Reset the first, so
 * 6 is its fifth answer) forks: the copy of its process returns from the call as the brain does,
 * into the program that called it. Built with FORK_AT 0 it never forks; with FORK_EXEC 1 the copy
 * runs true(1) instead; with FORK_QUIT 1 it exits there with status 3 instead of forking. */
#define _POSIX_C_SOURCE 200809L
#include <skitterun/ant_brain.h>
#include <unistd.h>

#ifndef FORK_AT
#define FORK_AT 6
#endif
#ifndef FORK_EXEC
#define FORK_EXEC 0
#endif
#ifndef FORK_QUIT
#define FORK_QUIT 0
#endif

static unsigned calls;

static void Count(void) {
  if (++calls != FORK_AT) return;
  if (FORK_QUIT) _exit(3);
  if (fork() == 0 && FORK_EXEC) {
    execl("/bin/true", "true", (char*)0);
    _exit(127);
  }
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  calls = 0;
  Count();
  SkitterunSetName(name, "Returner");
}

unsigned char YouAreFacingAWall(void) {
  Count();
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
  Count();
  return SKITTERUN_ADVANCE;
}
