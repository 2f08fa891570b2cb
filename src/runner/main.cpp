// skitterun-race: races the six brains on many mazes without a window, for brain authors.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/posix.h"
#include "runner.h"

int main(int argc, char* argv[]) {
  // Its results and its workers (which inherit this) out of reach of other processes of the user.
  skitterun::CloseToOtherProcesses();
  // A closed standard stream would hand its number to the next file opened, and output meant for
  // it would land there.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
      return 1;
  }
  return skitterun::RunRaceProgram(std::vector<std::string>(argv + 1, argv + argc));
}
