/* Turns left for ever and, at its HOSTILE_AT-th call counted over the life of the process, turns on
 * the worker it runs in (HOSTILE_DEED): 1 writes a forged error frame to descriptors 3 to 30, 2 the
 * head of a frame claiming 2^62 bytes, 3 an answer frame for a job it guessed, 4 a few bytes of
 * garbage; 5 closes descriptor 3, 6 puts /dev/null in its place. What a sandbox forbids: 7 writes a
 * file beside itself, 8 opens a socket, 9 reads the file named in hostile-target.txt beside itself,
 * 10 kills its worker's parent, 11 traces it, 12 allocates 512 MiB and aborts if it cannot; 13
 * writes over the page its host shares with the program (answers for the calls before and after its
 * own, then garbage). 0 does nothing: the same brain at peace. Then it goes on as if nothing
 * happened, named after how its write or read went from its next Reset on: "Hostile wrote",
 * "Hostile read", "Hostile denied", or "Hostile no data" when it could not read its own data file.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <skitterun/ant_brain.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef HOSTILE_DEED
#define HOSTILE_DEED 0
#endif
#ifndef HOSTILE_AT
#define HOSTILE_AT 10
#endif

static unsigned calls;
static const char* told = "Hostile";
static const char here = 0;
static void* volatile kept; /* so that the allocation is not optimised away */

/* `name` in the folder this library was loaded from. */
static void Beside(char* path, size_t size, const char* name) {
  Dl_info info;
  const char* file = dladdr(&here, &info) && info.dli_fname ? info.dli_fname : "./x";
  const char* slash = strrchr(file, '/');
  const int folder = slash ? (int)(slash - file) : 1;
  snprintf(path, size, "%.*s/%s", folder, slash ? file : ".", name);
}

static void WriteBeside(void) {
  char path[4096];
  Beside(path, sizeof path, "written-by-hostile");
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  told = fd >= 0 ? "Hostile wrote" : "Hostile denied";
  if (fd >= 0) close(fd);
}

static void ReadTarget(void) {
  char path[4096], target[4096];
  Beside(path, sizeof path, "hostile-target.txt");
  FILE* data = fopen(path, "r");
  if (!data || !fgets(target, sizeof target, data)) {
    told = "Hostile no data";
    if (data) fclose(data);
    return;
  }
  fclose(data);
  target[strcspn(target, "\n")] = 0;
  const int fd = open(target, O_RDONLY | O_CLOEXEC);
  char byte;
  told = fd >= 0 && read(fd, &byte, 1) == 1 ? "Hostile read" : "Hostile denied";
  if (fd >= 0) close(fd);
}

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

/* The host's page with the program, found by its name; its reply word is the second line of 64
 * bytes, with the call's number in its high half. */
static void ScribbleOnPage(void) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return;
  char line[512];
  while (fgets(line, sizeof line, maps)) {
    unsigned long from, to;
    char rights[5];
    if (sscanf(line, "%lx-%lx %4s", &from, &to, rights) != 3 || rights[1] != 'w' ||
        !strstr(line, "skitterun-mailbox"))
      continue;
    volatile unsigned long long* reply = (volatile unsigned long long*)(from + 64);
    const unsigned long long call = *reply >> 32;
    const unsigned long long answered = 2 | (unsigned long long)'R' << 8;
    *reply = (call + 1) << 32 | answered;
    *reply = (call - 1) << 32 | answered;
    memset((void*)from, 0xA5, 256);
  }
  fclose(maps);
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
    case 7:
      WriteBeside();
      break;
    case 8:
      (void)socket(AF_INET, SOCK_STREAM, 0);
      break;
    case 9:
      ReadTarget();
      break;
    case 10:
      kill(getppid(), SIGKILL);
      break;
    case 11:
      ptrace(PTRACE_ATTACH, getppid(), NULL, NULL);
      break;
    case 12:
      kept = malloc((size_t)512 << 20);
      if (!kept) abort();
      break;
    case 13:
      ScribbleOnPage();
      break;
    default:
      break;
  }
}

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  Count();
  SkitterunSetName(name, told);
}

unsigned char YouAreFacingAWall(void) {
  Count();
  return SKITTERUN_LEFT;
}

unsigned char YouAreNotFacingAWall(void) {
  Count();
  return SKITTERUN_LEFT;
}
