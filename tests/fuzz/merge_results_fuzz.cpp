// Feeds arbitrary bytes to --merge as one JSON result file, in each output format: they are merged
// as a run's or a league's results, or refused as neither, never anything else.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "runner/league.h"
#include "runner/merge.h"

namespace {

// The file the merge opens by name, as it would a shard; gone when the fuzzer ends.
struct TInput {
  TInput() {
    path = (std::filesystem::temp_directory_path() / "skitterun-merge-fuzz-XXXXXX").string();
    fd = ::mkstemp(path.data());
    if (fd < 0) std::abort();
  }
  ~TInput() { ::unlink(path.c_str()); }
  std::string path;
  int fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skitterun;
  static const TInput input;
  static const int sink = ::open("/dev/null", O_WRONLY);
  if (sink < 0 || ::ftruncate(input.fd, 0) != 0 ||
      ::pwrite(input.fd, data, size, 0) != static_cast<long>(size))
    std::abort();
  for (const TOutputFormat format :
       {TOutputFormat::Text, TOutputFormat::Csv, TOutputFormat::Json}) {
    TOutputStream out(sink, "merged");
    TRunOptions options;
    options.merging = true;
    options.merge = {input.path};
    options.format = format;
    try {
      MergeResultFiles(options, out);
    } catch (const TUsageError&) {
      // not of a run
    } catch (const TFileError&) {
    }
  }
  return 0;
}
