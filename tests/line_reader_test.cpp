/*
 * Checks that a line reader gives the same lines whether it holds the whole text or pulls it
 * through a callback. A helper drives both readers to their end, compares them and returns one
 * transcript, which the first test matches against expected lines. The second test follows the
 * byte count and the end state between calls.
 */
#include "base/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skitterun {
namespace {

// Each line with how it was read, the text given whole and in pieces of `piece` bytes.
std::vector<std::string> ReadAll(const std::string& text, std::size_t cap, std::size_t piece) {
  std::size_t at = 0;
  TLineReader whole(text);
  TLineReader pieces([&](char* into, std::size_t most) {
    // Returns 0 once the text is used up, which tells the reader that no more will come.
    const std::size_t n = std::min({most, piece, text.size() - at});
    text.copy(into, n, at);
    at += n;
    return n;
  });
  std::vector<std::string> read[2];
  for (int k = 0; k < 2; ++k) {
    TLineReader& lines = k == 0 ? whole : pieces;
    for (;;) {
      std::string_view line;
      const TLineReader::TLine how = lines.Next(line, cap);
      if (how == TLineReader::TLine::End) break;
      if (how == TLineReader::TLine::Long) {
        read[k].push_back("long");
        break;
      }
      read[k].push_back((how == TLineReader::TLine::Cut ? "cut " : "") + std::string(line));
    }
  }
  EXPECT_EQ(read[0], read[1]) << "read whole and in pieces of " << piece;
  return read[1];
}

TEST(LineReader, GivesLinesWholeOrInPiecesAndStopsAtALineTooLong) {
  using TLines = std::vector<std::string>;
  const std::string big(100000, 'x');
  // The last size exceeds every text here, so only the reader's own request limits a piece.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    EXPECT_EQ(ReadAll("", 10, piece), TLines{});
    EXPECT_EQ(ReadAll("a\n\nbc\n", 10, piece), (TLines{"a", "", "bc"}));
    EXPECT_EQ(ReadAll("a\nbc", 10, piece), (TLines{"a", "cut bc"}));
    // The cap leaves out the newline: "abc" just fits 3, "abcd" does not.
    EXPECT_EQ(ReadAll("abc\nabcd\n", 3, piece), (TLines{"abc", "long"}));
    // Too long wins over cut when the newline is missing as well.
    EXPECT_EQ(ReadAll("abcd", 3, piece), (TLines{"long"}));
  }
  // Lines across the reader's own chunks.
  EXPECT_EQ(ReadAll(big + "\n" + big + "\n", big.size(), 65536), (TLines{big, big}));
  EXPECT_EQ(ReadAll(big + "y\n", big.size(), 65536), (TLines{"long"}));
}

TEST(LineReader, CountsTheBytesOfTheLinesTakenAndKnowsItsEnd) {
  TLineReader lines(std::string_view("ab\ncd\n"));
  std::string_view line;
  EXPECT_FALSE(lines.AtEnd());
  ASSERT_EQ(lines.Next(line, 10), TLineReader::TLine::Line);
  // Two letters and their newline.
  EXPECT_EQ(lines.Taken(), 3u);
  ASSERT_EQ(lines.Next(line, 10), TLineReader::TLine::Line);
  EXPECT_EQ(line, "cd");
  EXPECT_EQ(lines.Taken(), 6u);
  EXPECT_TRUE(lines.AtEnd());
}

}  // namespace
}  // namespace skitterun
