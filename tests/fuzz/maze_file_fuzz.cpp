// Feeds arbitrary bytes to the maze reader in arbitrary chunks and checks that the result matches
// the plain reference reading and always has the landmarks.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "maze/maze_file.h"
#include "support/reference_loader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skitterun;
  if (size == 0) return 0;
  // The first byte picks the chunk size, so line ends fall across chunk boundaries.
  const std::size_t chunk = data[0] % 64 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  TMazeReader reader;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    if (!reader.Feed(bytes.substr(at, chunk))) break;
  }
  const TWallGrid grid = reader.Finish();
  Check(grid == test::ReferenceLoad(bytes));

  for (int i = 1; i <= MazeSize; ++i) {
    Check(grid(i, 40) && grid(1, i) && grid(40, i));
    Check(grid(i, 1) == (i != 39));
  }
  for (int x = 2; x <= 7; ++x) Check(!grid(x, 39));
  return 0;
}
