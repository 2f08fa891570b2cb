/* The yardstick for the runner as a whole process: six brain libraries raced on an open board by
 * the tightest loop there is, one indirect call, one wall test and one update a decision.
 *
 * Usage: skitterun_plain_race TURNS LIBRARY LIBRARY LIBRARY LIBRARY LIBRARY LIBRARY
 *
 * Prints the decisions made. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { Ants = 6, Side = 42 };

typedef unsigned char (*TAnswer)(void);
typedef void (*TReset)(unsigned char*);

/* An entry point as a function pointer, which ISO C does not convert from a data pointer. */
static void Entry(void* library, const char* name, void* entry, size_t size) {
  void* symbol = dlsym(library, name);
  memcpy(entry, &symbol, size);
}

int main(int argc, char** argv) {
  if (argc != 2 + Ants) {
    fprintf(stderr, "usage: %s TURNS LIBRARY x6\n", argv[0]);
    return 2;
  }
  const long turns = strtol(argv[1], NULL, 10);
  TAnswer answers[Ants][2]; /* not facing a wall, facing one */
  for (int i = 0; i < Ants; ++i) {
    void* library = dlopen(argv[2 + i], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    TReset reset = NULL;
    Entry(library, "Reset", &reset, sizeof reset);
    Entry(library, "YouAreNotFacingAWall", &answers[i][0], sizeof answers[i][0]);
    Entry(library, "YouAreFacingAWall", &answers[i][1], sizeof answers[i][1]);
    if (!reset || !answers[i][0] || !answers[i][1]) return 1;
    unsigned char name[64];
    reset(name);
  }
  /* Walls all round the open board, and a ring beyond them. */
  static unsigned char walls[Side * Side];
  for (int y = 0; y < Side; ++y) {
    for (int x = 0; x < Side; ++x)
      walls[y * Side + x] = x < 2 || y < 2 || x >= Side - 2 || y >= Side - 2;
  }
  static const int step[4] = {-Side, 1, Side, -1};
  int block[Ants], heading[Ants];
  for (int i = 0; i < Ants; ++i) {
    block[i] = (Side - 3) * Side + 2 + i;
    heading[i] = 0;
  }
  long decisions = 0;
  for (long turn = 0; turn < turns; ++turn) {
    for (int i = 0; i < Ants; ++i) {
      const int ahead = block[i] + step[heading[i]];
      const int wall = walls[ahead];
      const unsigned char answer = answers[i][wall]();
      if (answer == 'L') {
        heading[i] = (heading[i] + 3) & 3;
      } else if (answer == 'R') {
        heading[i] = (heading[i] + 1) & 3;
      } else if (answer == 'A' && !wall) {
        block[i] = ahead;
      }
    }
    decisions += Ants;
  }
  printf("%ld\n", decisions);
  return 0;
}
