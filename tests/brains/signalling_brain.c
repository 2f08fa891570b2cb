/* Sends the program that started its host a stop signal, by SIGNAL_DEED, at its first Reset: 1 from
 * the host itself (SIGTERM), 2 from a child in the host's group (SIGHUP), 3 from a daemon that left
 * the host's group and session (SIGINT); the senders stay until they are ended. 4 does it as the
 * library loads: it starts a daemon that writes its pid to the file SKITTERUN_TEST_PID_FILE names,
 * then the host sends SIGTERM. Turns left for ever. */
#define _DEFAULT_SOURCE
#include <signal.h>
#include <skitterun/ant_brain.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#ifndef SIGNAL_DEED
#define SIGNAL_DEED 1
#endif

static int sent;

static void Stay(void) {
  for (;;) pause();
}

/* A daemon, as one is made: a child that leaves the session and forks the daemon, then ends. It
 * returns 1 in the daemon once that has been handed to another parent. */
static int Daemon(void) {
  const pid_t child = fork();
  if (child != 0) return 0;
  setsid();
  const pid_t middle = getpid();
  if (fork() != 0) _exit(0);
  while (getppid() == middle) usleep(1000);
  return 1;
}

static void Send(pid_t program) {
  switch (SIGNAL_DEED) {
    case 1:
      kill(program, SIGTERM);
      break;
    case 2:
      if (fork() == 0) {
        kill(program, SIGHUP);
        Stay();
      }
      break;
    case 3:
      if (Daemon()) {
        kill(program, SIGINT);
        Stay();
      }
      break;
    default:
      break;
  }
}

__attribute__((constructor)) static void Load(void) {
  if (SIGNAL_DEED != 4) return;
  const pid_t program = getppid();
  int ready[2];
  if (pipe(ready) != 0) return;
  if (Daemon()) {
    const char* name = getenv("SKITTERUN_TEST_PID_FILE");
    FILE* file = name ? fopen(name, "w") : NULL;
    if (file) {
      fprintf(file, "%d\n", (int)getpid());
      fclose(file);
    }
    (void)!write(ready[1], "x", 1);
    Stay();
  }
  char byte;
  (void)!read(ready[0], &byte, 1); /* the daemon and its file are there */
  kill(program, SIGTERM);
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  if (!sent) Send(getppid());
  sent = 1;
  SkitterunSetName(name, "Signaller");
}

unsigned char YouAreFacingAWall(void) {
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_LEFT;
}
