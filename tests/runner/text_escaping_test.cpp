#include "runner/text_escaping.h"

#include <gtest/gtest.h>

namespace skitterun {
namespace {

TEST(ResultText, QuotesCsvFieldsAndEscapesJsonStrings) {
  const struct {
    const char* text;
    const char* csv;
    const char* json;
  } cases[] = {
      {"Mapper", "Mapper", "\"Mapper\""},
      {"", "", "\"\""},
      {"Left, then right", "\"Left, then right\"", "\"Left, then right\""},
      {"the \"best\"", "\"the \"\"best\"\"\"", "\"the \\\"best\\\"\""},
      {" padded ", "\" padded \"", "\" padded \""},
      {"two\nlines", "\"two\nlines\"", "\"two\\nlines\""},
      {"back\\slash\x01", "back\\slash\x01", "\"back\\\\slash\\u0001\""},
      {"Trémaux", "Trémaux", "\"Trémaux\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
}

// What a terminal would act on becomes visible; what JSON cannot hold becomes valid.
TEST(ResultText, EscapesControlsAndBrokenUtf8ForTheTerminalAndForJson) {
  const struct {
    std::string text;
    const char* terminal;
    const char* json;
  } cases[] = {
      {"Trémaux ✓ 🐜", "Trémaux ✓ 🐜", "\"Trémaux ✓ 🐜\""},
      {"\x1b[31mRed\n", "\\x1b[31mRed\\x0a", "\"\\u001b[31mRed\\n\""},
      {"\x1b]0;title\a", "\\x1b]0;title\\x07", "\"\\u001b]0;title\\u0007\""},
      {std::string("nul\0tab\tcr\r", 11), "nul\\x00tab\\x09cr\\x0d", "\"nul\\u0000tab\\tcr\\r\""},
      {"del\x7f", "del\\x7f", "\"del\\u007f\""},
      // U+009B is a CSI to many terminals; U+00A0 is the first character past the C1 controls.
      {"c1\xC2\x9B"
       "2J \xC2\x80 \xC2\xA0",
       "c1\\u009b2J \\u0080 \xC2\xA0", "\"c1\\u009b2J \\u0080 \xC2\xA0\""},
      // Latin-1, a cut sequence, an overlong slash, a surrogate, past U+10FFFF.
      {"Z\xE4hler", "Z\\xe4hler", "\"Z\\ufffdhler\""},
      {"cut\xE2\x9C", "cut\\xe2\\x9c", "\"cut\\ufffd\\ufffd\""},
      {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80",
       "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},
      // A backslash is doubled, so the name "\x1b" does not read as an escape.
      {"a\\x1b", "a\\\\x1b", "\"a\\\\x1b\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalText(c.text), c.terminal) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
  EXPECT_EQ(TerminalText("one\ntwo\x1b\n", true), "one\ntwo\\x1b\n");
}

}  // namespace
}  // namespace skitterun
