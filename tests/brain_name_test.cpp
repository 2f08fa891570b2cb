/*
 * Checks both directions of a brain's name, held as one length byte followed by up to 255 bytes of
 * text. The decoding tests build raw buffers through a helper and compare the resulting UTF-8,
 * while the last test encodes C strings and reads the bytes back.
 */
#include "plugin/brain_name.h"

#include <gtest/gtest.h>
#include <skitterun/ant_brain.h>

#include <string>

namespace skitterun {
namespace {

// The length is passed apart from the bytes so that a case can make them disagree; bytes must fit
// behind the length byte, since std::copy checks no bounds.
TBrainNameBuffer NameBuffer(std::uint8_t length, const std::string& bytes) {
  TBrainNameBuffer buffer{};
  buffer.fill('#');  // what lies beyond the length must not show
  buffer[0] = length;
  std::copy(bytes.begin(), bytes.end(), buffer.begin() + 1);
  return buffer;
}

// Latin-1 input grows: each byte from 0x80 up becomes two, so the cut E2 comes out as C3 A2.
TEST(DecodeBrainName, ReadsUtf8AsItIsAndAnythingElseAsLatin1) {
  const struct {
    const char* what;
    std::uint8_t length;
    std::string bytes;
    std::string name;
  } cases[] = {
      {"length 0", 0, "ignored", ""},
      {"ASCII", 5, "Ant 1", "Ant 1"},
      {"the length byte cuts", 3, "Antenna", "Ant"},
      {"UTF-8, two bytes", 8, "Tr\xC3\xA9maux", "Tr\xC3\xA9maux"},
      {"UTF-8, three and four bytes", 8, "\xE2\x82\xAC \xF0\x9F\x90\x9C",
       "\xE2\x82\xAC \xF0\x9F\x90\x9C"},
      {"Latin-1", 4, "Zo\xEB!", "Zo\xC3\xAB!"},
      {"a lone lead byte", 2, "A\xC3", "A\xC3\x83"},
      {"a sequence cut by the length", 2, "A\xE2\x82\xAC", "A\xC3\xA2"},
      {"overlong", 2, "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", 3, "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"above U+10FFFF", 4, "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"C1 range kept as Latin-1", 1, "\x80", "\xC2\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBrainName(NameBuffer(c.length, c.bytes)), c.name) << c.what;
  }
}

TEST(DecodeBrainName, TakesAll255Bytes) {
  EXPECT_EQ(DecodeBrainName(NameBuffer(255, std::string(255, 'x'))), std::string(255, 'x'));
  std::string yy;
  // 0xFF never occurs in UTF-8, so 255 of them decode as Latin-1 into 510 bytes.
  for (int i = 0; i < 255; ++i) yy += "\xC3\xBF";
  EXPECT_EQ(DecodeBrainName(NameBuffer(255, std::string(255, '\xFF'))), yy);
}

TEST(SkitterunSetName, CutsLongNamesAt255BytesWithoutSplittingACharacter) {
  const struct {
    std::string text;
    // Counts bytes, not characters.
    std::size_t kept;
  } cases[] = {
      {"", 0},
      {"Left Hand", 9},
      {std::string(300, 'a'), 255},
      {std::string(254, 'a') + "\xC3\xA9", 254},          // é would need bytes 255 and 256
      {std::string(253, 'a') + "\xC3\xA9", 255},          // é fits exactly
      {std::string(253, 'a') + "\xF0\x9F\x90\x9C", 253},  // the ant would need 257
  };
  for (const auto& c : cases) {
    unsigned char name[SKITTERUN_NAME_SIZE];
    SkitterunSetName(name, c.text.c_str());
    // The text sizes all differ, so the size printed identifies the failing case.
    EXPECT_EQ(name[0], c.kept) << c.text.size();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), c.text.substr(0, c.kept));
  }
}

}  // namespace
}  // namespace skitterun
