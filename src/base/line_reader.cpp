/*
 * Cuts text into lines over a window, data_, which Next scans and Fill refills a chunk at a time.
 * A text held in memory starts out ended, so Fill leaves its window alone. pos_ and scanned_ index
 * the window and must shift with it.
 */
#include "line_reader.h"

namespace skitterun {

TLineReader::TLine TLineReader::Next(std::string_view& line, std::size_t cap) {
  for (;;) {
    const std::size_t end = data_.find('\n', scanned_);
    if (end != std::string_view::npos) {
      // pos_ stays put, so another call with the same cap says Long again.
      if (end - pos_ > cap) return TLine::Long;
      line = data_.substr(pos_, end - pos_);
      taken_ += end + 1 - pos_;
      pos_ = scanned_ = end + 1;
      return TLine::Line;
    }
    scanned_ = data_.size();
    if (data_.size() - pos_ > cap) return TLine::Long;
    if (!Fill()) {
      line = data_.substr(pos_);
      pos_ = scanned_ = data_.size();
      return line.empty() ? TLine::End : TLine::Cut;
    }
  }
}

bool TLineReader::Fill() {
  if (ended_) return false;
  // What the lines taken leave is moved once a read, not once a line.
  buffer_.erase(0, pos_);
  scanned_ -= pos_;
  pos_ = 0;
  const std::size_t had = buffer_.size();
  buffer_.resize(had + Chunk);
  const std::size_t got = read_(buffer_.data() + had, Chunk);
  buffer_.resize(had + got);
  // The resize may have moved the bytes, so the view is taken anew.
  data_ = buffer_;
  ended_ = got == 0;
  return !ended_;
}

}  // namespace skitterun
