#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace skitterun {

// Lines of a text held in memory, or read a chunk at a time, so that neither a huge input nor a
// line without end is ever held whole: a line past the caller's cap is said to be so before more
// of it is read.
class TLineReader {
 public:
  // Reads up to `most` bytes into `into`: how many, 0 at the end. What it raises passes through.
  using TRead = std::function<std::size_t(char* into, std::size_t most)>;
  enum class TLine { Line, Cut, End, Long };

  explicit TLineReader(std::string_view text) : data_(text), ended_(true) {}
  explicit TLineReader(TRead read) : read_(std::move(read)) {}
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  // The next line without its LF, valid until the next call: Line; Cut for the bytes after the
  // last LF; End when nothing is left; Long when the line is longer than `cap`.
  TLine Next(std::string_view& line, std::size_t cap);
  bool AtEnd() { return pos_ == data_.size() && !Fill(); }
  // The bytes of the lines taken, their line ends included.
  std::uint64_t Taken() const { return taken_; }

 private:
  // More of the input after what is unread; false at its end.
  bool Fill();

  static constexpr std::size_t Chunk = 64 * 1024;
  TRead read_;
  std::string buffer_;
  std::string_view data_;    // the text, or what of the input is in the buffer
  std::size_t pos_ = 0;      // where the next line starts in data_
  std::size_t scanned_ = 0;  // data_ before this holds no LF after pos_
  std::uint64_t taken_ = 0;
  bool ended_ = false;
};

}  // namespace skitterun
