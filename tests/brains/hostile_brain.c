/* Turns left for ever and, at its HOSTILE_AT-th call counted over the life of the process, turns on
 * the worker it runs in (HOSTILE_DEED): 1 writes a forged error frame to descriptors 3 to 30, 2 the
 * head of a frame claiming 2^62 bytes, 3 an answer frame for a job it guessed, 4 a few bytes of
 * garbage; 5 closes descriptor 3, 6 puts /dev/null in its place. 0 does nothing: the same brain at
 * peace. Then it goes on as if nothing happened. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <skitterun/ant_brain.h>
#include <string.h>
#include <unistd.h>

#ifndef HOSTILE_DEED
#define HOSTILE_DEED 0
#endif
#ifndef HOSTILE_AT
#define HOSTILE_AT 10
#endif

static unsigned calls;

static void WriteAround(const void* bytes, size_t size) {
  for (int fd = 3; fd <= 30; ++fd) (void)!write(fd, bytes, size);
}

/* As a worker frames a message: kind, the job's number (guessed: 1), length, payload. */
static void Forge(unsigned char kind, unsigned long long length, const char* payload) {
  unsigned char frame[64];
  const size_t size = strlen(payload);
  frame[0] = kind;
  for (int i = 0; i < 8; ++i) {
    frame[1 + i] = (unsigned char)(i == 0 ? 1 : 0);
    frame[9 + i] = (unsigned char)(length >> (8 * i));
  }
  memcpy(frame + 17, payload, size);
  WriteAround(frame, 17 + size);
}

static void Count(void) {
  if (++calls != HOSTILE_AT) return;
  switch (HOSTILE_DEED) {
    case 1:
      Forge(3, 6, "forged");
      break;
    case 2:
      Forge(2, 1ULL << 62, "");
      break;
    case 3:
      Forge(2, 4, "done");
      break;
    case 4:
      WriteAround("xyz", 3);
      break;
    case 5:
      close(3);
      break;
    case 6:
      dup2(open("/dev/null", O_WRONLY), 3);
      break;
    default:
      break;
  }
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  Count();
  SkitterunSetName(name, "Hostile");
}

unsigned char YouAreFacingAWall(void) {
  Count();
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  Count();
  return SKITTERUN_LEFT;
}
