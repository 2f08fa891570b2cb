/* Answers "advance" until its MISBEHAVE_AT-th call of any entry point (counted over the life of the
 * process, Reset included), then does what MISBEHAVE names. One build per fault. */
#include <signal.h>
#include <skitterun/ant_brain.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define SEGV 1
#define FPE 2
#define ABORT 3
#define EXIT0 4
#define HANG 5
#define SLOW 6
#define PRINT 7
#define FORK 8
#define CLOSE 9
#define CTOR_SEGV 10

#ifndef MISBEHAVE
#error "MISBEHAVE names the fault"
#endif
#ifndef MISBEHAVE_AT
#define MISBEHAVE_AT 3
#endif

static unsigned calls;
static volatile int zero;
static int* volatile nowhere;

/* Under the sanitizers their own report would catch the fault and exit instead: the signal's
 * default is restored first, and the fault is kept from their checks. */
#define FAULTY __attribute__((no_sanitize("undefined")))

#if MISBEHAVE == CTOR_SEGV
FAULTY __attribute__((constructor)) static void CrashWhileLoading(void) {
  signal(SIGSEGV, SIG_DFL);
  *nowhere = 1;
}
#endif

FAULTY static void Misbehave(void) {
#if MISBEHAVE == PRINT
  printf("out %u\n", calls);
  fprintf(stderr, "err %u\n", calls);
#endif
  if (++calls != MISBEHAVE_AT) return;
#if MISBEHAVE == SEGV
  signal(SIGSEGV, SIG_DFL);
  *nowhere = 1;
#elif MISBEHAVE == FPE
  signal(SIGFPE, SIG_DFL);
  calls = calls / (unsigned)zero;
#elif MISBEHAVE == ABORT
  abort();
#elif MISBEHAVE == EXIT0
  exit(0);
#elif MISBEHAVE == HANG
  for (;;) pause();
#elif MISBEHAVE == SLOW
  usleep(400 * 1000);
#elif MISBEHAVE == FORK
  if (fork() == 0) {
    for (;;) pause();
  }
#elif MISBEHAVE == CLOSE
  close(3);
  close(4);
#endif
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  Misbehave();
  SkitterunSetName(name, "Misbehaver");
}

unsigned char YouAreFacingAWall(void) {
  Misbehave();
  return SKITTERUN_RIGHT;
}

unsigned char YouAreNotFacingAWall(void) {
  Misbehave();
  return SKITTERUN_ADVANCE;
}
