#pragma once

#include <cstddef>
#include <string_view>

namespace skitterun {

// The length in bytes of the UTF-8 character `text` starts with, or 0 when it does not start with
// one. Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8Length(std::string_view text);

}  // namespace skitterun
