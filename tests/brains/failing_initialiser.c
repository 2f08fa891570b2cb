/* Turns left for ever, once its library's own initialiser has run, which INIT_DEED makes go wrong:
 * 1 crashes with SIGSEGV, 2 exits with status 3, 3 never returns, 4 writes garbage to descriptors 3
 * to 30 and goes on, 5 opens a socket and goes on. */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <skitterun/ant_brain.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

__attribute__((constructor)) static void Initialise(void) {
  switch (INIT_DEED) {
    case 1:
      signal(SIGSEGV, SIG_DFL); /* not the sanitizer's report, which exits instead */
      raise(SIGSEGV);
      break;
    case 2:
      exit(3);
    case 3:
      for (;;) pause();
    case 4:
      for (int fd = 3; fd <= 30; ++fd) (void)!write(fd, "xyz", 3);
      break;
    case 5:
      (void)socket(AF_INET, SOCK_STREAM, 0);
      break;
    default:
      break;
  }
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  SkitterunSetName(name, "Initialised");
}

unsigned char YouAreFacingAWall(void) {
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  return SKITTERUN_LEFT;
}
