// The report page's pieces: text from outside made inert, and its tables as plain HTML.
#include "runner/report_html.h"

#include <gtest/gtest.h>

namespace skitterun {
namespace {

// The markup characters and both kinds of quote become entities, so the result fits in an
// attribute as well as between tags. An ampersand is escaped even where it already begins an
// entity: "&amp;" turns into "&amp;amp;" and is shown as it was given.
TEST(ReportHtml, TextFromOutsideIsShownAsTextWhateverItHolds) {
  const struct {
    std::string given;
    std::string html;
  } cases[] = {
      {"Mapper", "Mapper"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
      {"&amp;", "&amp;amp;"},
      {"Tr\xC3\xA9maux", "Tr\xC3\xA9maux"},
      // Controls, a C1 control and bytes that are not UTF-8 cannot reach the page as they are.
      {"\x1b[31mRed", "\xEF\xBF\xBD[31mRed"},
      {"a\xC2\x9B"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"line\nnext", "line\nnext"},
  };
  // The two bytes of the C1 control U+009B give one replacement character, while the stray bytes
  // FF and C3 give one each. A line feed passes unchanged, although it is a control too.
  for (const auto& c : cases) EXPECT_EQ(HtmlText(c.given), c.html) << c.given;
  // Nothing in a script's JSON can end the element or open a comment.
  EXPECT_EQ(ScriptJson("{\"name\":\"</script><!--\"}"), "{\"name\":\"\\u003c/script>\\u003c!--\"}");
}

TEST(ReportHtml, ATableSortsByItsNumbersAndShowsItsIntervals) {
  // A cell is its text, sort key, interval and hover text, in that order. The flag on a column
  // marks it as numeric, which gives its header and cells the "num" class.
  TReportTable table{"pairs",
                     "head to head <1>",
                     {{"A", false}, {"A - B", true}},
                     {{{"Black.so", {}, {}, {}}, {"-12.5", -12.5, TInterval{-20.25, -4.5}, {}}},
                      {{"<b>", {}, {}, "says \"so\""}, {"-", {}, {}, {}}}}};
  const std::string html = table.Html();
  EXPECT_NE(html.find("<table class=\"sortable\" id=\"pairs\">"), std::string::npos);
  EXPECT_NE(html.find("<caption>head to head &lt;1&gt;</caption>"), std::string::npos);
  EXPECT_NE(html.find("<th class=\"num\">A - B</th>"), std::string::npos);
  // The title rounds for reading, the data attributes keep the full value: -20.25 lies exactly
  // between two tenths and prints as -20.2, while data-low stays -20.25.
  EXPECT_NE(html.find("<td class=\"num\" data-key=\"-12.5\" title=\"95% CI -20.2 .. -4.5\" "
                      "data-low=\"-20.25\" data-high=\"-4.5\">-12.5</td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td title=\"says &quot;so&quot;\">&lt;b&gt;</td>"), std::string::npos);
  // No key: the script sorts it after every number.
  EXPECT_NE(html.find("<td class=\"num\">-</td>"), std::string::npos);
}

TEST(ReportHtml, AHeatMapColoursEachCellByItsShareOfTheLargest) {
  TReportMatrix matrix;
  matrix.id = "m";
  matrix.labels = {"A", "B", "C"};
  // The sign picks the hue and the size its strength, measured against the largest absolute value
  // in the matrix, here 10.
  matrix.cells = {{{}, {-10.0, "-10.0", TInterval{-12, -8}, {}}, {5.0, "5.0", {}, {}}},
                  {{10.0, "10.0", {}, "B against A"}, {}, {0.0, "0.0", {}, {}}},
                  {{-5.0, "-5.0", {}, {}}, {std::nullopt, "-", {}, {}}, {}}};
  matrix.legend = "green: fewer turns";
  const std::string html = matrix.Html();
  // The largest difference at full strength, half of it half, none white.
  EXPECT_NE(html.find("background:#3caa4b\" data-key=\"-10\" title=\"95% CI -12.0 .. -8.0\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("background:#dc463c\" data-key=\"10\" title=\"B against A\""),
            std::string::npos);
  // 5 is half of 10, so each channel lies halfway from white to the full red dc463c: 255 to 220
  // gives 238 (ee), 255 to 70 gives 163 (a3), 255 to 60 gives 158 (9e).
  EXPECT_NE(html.find("background:#eea39e\" data-key=\"5\""), std::string::npos);
  EXPECT_NE(html.find("background:#ffffff\" data-key=\"0\""), std::string::npos);
  // A cell without a value gets neither a colour nor a key, so it cannot be mistaken for a
  // difference of 0, which is white with the key 0.
  EXPECT_NE(html.find("<td class=\"num\">-</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><th>C</th>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"legend\">green: fewer turns</p>"), std::string::npos);
}

// Many brains: the cells by colour alone, each figure and each label's brain on hover.
TEST(ReportHtml, ACompactHeatMapKeepsItsFiguresForHovering) {
  TReportMatrix matrix;
  matrix.id = "m";
  matrix.compact = true;
  matrix.labels = {"1", "2"};
  matrix.labelTitles = {"1. <b>.so", "2. B.so"};
  // The number that colours the cell and the text that states it are separate: here -0.25 and
  // "0.75".
  matrix.cells = {{{}, {-0.25, "0.75", {}, "A against B"}}, {{0.25, "0.25", {}, {}}, {}}};
  const std::string html = matrix.Html();
  EXPECT_NE(html.find("<table class=\"matrix compact\" id=\"m\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<th title=\"1. &lt;b&gt;.so\">1</th>"), std::string::npos);
  EXPECT_NE(html.find("<tr><th title=\"2. B.so\">2</th>"), std::string::npos);
  EXPECT_NE(html.find("title=\"A against B\"></td>"), std::string::npos);
  // The text is dropped from the page, not moved into the title: a figure can be read on hover
  // only if the caller puts it into the cell's hover text.
  EXPECT_EQ(html.find("0.75"), std::string::npos);
}

TEST(ReportHtml, APageCarriesItsStyleAndScriptAndMayLoadNothing) {
  const std::string page = HtmlDocument("race <3>", "<p>body</p>\n");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<title>race &lt;3&gt;</title>"), std::string::npos);
  // The policy refuses every source by default and then admits only data: images and inline style
  // and script, so a page has to carry all it needs within itself.
  EXPECT_NE(page.find("content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; "
                      "script-src 'unsafe-inline'\""),
            std::string::npos);
  EXPECT_NE(page.find("<style>\nbody {"), std::string::npos);
  EXPECT_NE(page.find("performance.mark('tables')"), std::string::npos);
  // An inline script runs as soon as the parser reaches it, so it has to stand after the body's
  // content to find the tables there.
  EXPECT_LT(page.find("<p>body</p>"), page.find("<script>"));
}

}  // namespace
}  // namespace skitterun
