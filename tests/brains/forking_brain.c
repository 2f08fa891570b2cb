/* Starts a child that sleeps for five minutes at its first Reset, then turns left for ever. Built
 * three ways: the child pauses in a fork of the brain (FORK_EXEC 0), runs sleep(1) (FORK_EXEC 1),
 * or leaves the worker's session and process group first, as a daemon would (FORK_ESCAPE 1). */
#define _POSIX_C_SOURCE 200809L
#include <skitterun/ant_brain.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef FORK_EXEC
#define FORK_EXEC 0
#endif
#ifndef FORK_ESCAPE
#define FORK_ESCAPE 0
#endif

static int forked;

static void Sleep(void) {
  if (FORK_EXEC) execl("/bin/sleep", "sleep", "300", (char*)0);
  for (unsigned left = 300; left > 0;) left = sleep(left);
  _exit(0);
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  SkitterunSetName(name, "Forker");
  if (forked) return;
  forked = 1;
  const pid_t child = fork();
  if (child != 0) return;
  if (FORK_ESCAPE) {
    setsid();
    if (fork() != 0) _exit(0);
  }
  Sleep();
}

unsigned char YouAreFacingAWall(void) {
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_LEFT;
}
