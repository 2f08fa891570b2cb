#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace skitterun {
namespace {

TEST(Utf8Length, TakesWellFormedCharactersAndRefusesTheRest) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"a", 1},
      {"\x7F", 1},
      {"\xC3\xA4x", 2},         // ä, then more text
      {"\xE2\x82\xAC", 3},      // €
      {"\xF0\x9F\x90\x9C", 4},  // an ant
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last there is
      {"\x80", 0},              // a continuation byte first
      {"\xC0\x80", 0},          // overlong NUL
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x80\x80", 0},      // overlong
      {"\xF0\x80\x80\x80", 0},  // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // no such lead byte
      {"\xE2\x82", 0},          // cut short
      {"\xC3\x28", 0},          // not followed by a continuation byte
      {"\xE2\x28\xAC", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Length(c.text), c.length) << ::testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace skitterun
