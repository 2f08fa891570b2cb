/*
 * Turns the length-prefixed bytes a brain leaves in its name buffer into a UTF-8 string, reading
 * the whole name as Latin-1 when one part fails to decode.
 */
#include "brain_name.h"

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace skitterun {

namespace {

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::string DecodeBrainName(const TBrainNameBuffer& buffer) {
  // The length byte can never point past the buffer: 1 + 255 = 256.
  const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()) + 1, buffer[0]);
  return IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

}  // namespace skitterun
