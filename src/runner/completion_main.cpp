// Writes the bash completion of skitterun-race to the file named, at build time.
#include <cstdio>
#include <fstream>

#include "completion.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skitterun_completion FILE\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << skitterun::BashCompletion(skitterun::RunOptionTable());
  out.close();
  if (!out) {
    std::fprintf(stderr, "skitterun_completion: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
