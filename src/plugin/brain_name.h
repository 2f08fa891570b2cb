#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace skitterun {

// The buffer a brain's Reset fills: a length byte, then that many bytes of name.
inline constexpr std::size_t BrainNameSize = 256;
using TBrainNameBuffer = std::array<std::uint8_t, BrainNameSize>;

// The name in `buffer` as UTF-8. Authors write either UTF-8 or a single-byte Latin-1 name; bytes
// that are not valid UTF-8 are read as Latin-1, so an accented name never turns into mojibake.
std::string DecodeBrainName(const TBrainNameBuffer& buffer);

}  // namespace skitterun
