#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/replaced_file.h"

namespace skitterun {

// A buffered file descriptor that reports a failed write as TFileError naming the file. After a
// stop signal it waits for its reader only a moment, then fails with TInterrupted.
class TOutputStream {
 public:
  // Writes to `fd`, which stays open and the caller's.
  TOutputStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~TOutputStream();
  TOutputStream(const TOutputStream&) = delete;
  TOutputStream& operator=(const TOutputStream&) = delete;

  void Write(std::string_view text);
  void Flush();
  // A write has failed: what it held is lost.
  bool Failed() const { return failed_; }

 private:
  int fd_;
  std::string name_;
  bool failed_ = false;
  std::string buffer_;
};

// The whole of `bytes` into `file`, a wait for a reader ending with a stop signal. Raises
// TFileError.
void WriteWhole(const TReplacedFile& file, const std::string& what, std::string_view bytes);

}  // namespace skitterun
