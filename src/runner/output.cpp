#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "interrupt.h"

namespace skitterun {

namespace {

[[noreturn]] void CannotWrite(const std::string& name, int error) {
  throw TFileError("Cannot write " + name + ": " + std::strerror(error));
}

}  // namespace

TOutputStream::~TOutputStream() {
  try {
    Flush();
  } catch (const TFileError&) {
    // Flush first where the error matters; a destructor has nobody to tell.
  } catch (const TInterrupted&) {
  }
}

void TOutputStream::Write(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= (1 << 16)) Flush();
}

void TOutputStream::Flush() {
  bool written = false;
  try {
    written = WriteUnlessStopped(fd_, buffer_.data(), buffer_.size());
  } catch (const TInterrupted&) {
    // A reader that stopped reading gets nothing more, so the run's end goes elsewhere.
    failed_ = true;
    buffer_.clear();
    throw;
  }
  const int error = errno;
  buffer_.clear();
  if (!written) {
    failed_ = true;
    CannotWrite(name_, error);
  }
}

void WriteWhole(const TReplacedFile& file, const std::string& what, std::string_view bytes) {
  TReplacedFile::TStream stream = file.Open();
  TOutputStream out(stream.Fd(), what);
  out.Write(bytes);
  out.Flush();
  stream.Commit();
}

}  // namespace skitterun
