// Feeds arbitrary bytes to --merge as one JSON result file, in each output format: they are merged
// or refused as no run's output, never anything else.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "maze/errors.h"
#include "runner/merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skitterun;
  // A file in memory that the merge opens by name, as it would a shard.
  static const int input = ::memfd_create("merge-input", 0);
  static const int sink = ::open("/dev/null", O_WRONLY);
  if (input < 0 || sink < 0) std::abort();
  if (::ftruncate(input, 0) != 0 || ::pwrite(input, data, size, 0) != static_cast<long>(size))
    std::abort();
  const std::string name = "/proc/self/fd/" + std::to_string(input);
  for (const TOutputFormat format :
       {TOutputFormat::Text, TOutputFormat::Csv, TOutputFormat::Json}) {
    TOutputStream out(sink, "merged");
    try {
      MergeResults({name}, format, out);
    } catch (const TUsageError&) {
      // not of a run
    } catch (const TFileError&) {
    }
  }
  return 0;
}
