#pragma once

// The pieces of a report page: text made safe for HTML, and the page's two kinds of table, which
// read as plain HTML without scripts and which the page's script sorts and lights up.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skitterun {

// Text from brains, files and folders as HTML text or an attribute's value: markup characters
// become references, controls and bytes that are not UTF-8 become U+FFFD.
std::string HtmlText(std::string_view text);
// JSON put inside a script element: no "</script" or "<!--" can end or bend it.
std::string ScriptJson(std::string_view json);

// A 95 % interval shown beside a figure, and on hover.
using TInterval = std::pair<double, double>;

struct TReportCell {
  std::string text;
  std::optional<double> sortKey;  // a number sorts by it; none: the column sorts by text
  std::optional<TInterval> interval;
  std::string title;  // shown on hover; with an interval and none given, the interval
};

// A table with a caption and sortable columns, any cell with an interval.
struct TReportTable {
  std::string id;
  std::string caption;
  std::vector<std::pair<std::string, bool>> columns;  // heading, numeric (right-aligned)
  std::vector<std::vector<TReportCell>> rows;

  std::string Html() const;
};

// A square matrix of figures between the same labels as a heat map: each cell's colour from its
// value, from green (lowest) through white (0) to red (highest), its interval on hover.
struct TReportMatrix {
  struct TCell {
    std::optional<double> value;  // none: an empty cell
    std::string text;
    std::optional<TInterval> interval;
    std::string title;
  };
  std::string id;
  std::string caption;
  std::string corner;                     // above the row labels
  std::vector<std::string> labels;        // rows and columns alike
  std::vector<std::vector<TCell>> cells;  // [row][column]
  std::string legend;                     // under the matrix
  std::vector<std::string> labelTitles;   // on hover over each label; empty: none
  bool compact = false;                   // cells by colour alone, their figures on hover

  std::string Html() const;
};

// A whole page: `body` with the style and the script inline, and a policy that lets the page load
// nothing from anywhere, so that it works offline and tells no one it was opened.
std::string HtmlDocument(const std::string& title, const std::string& body);

// "95% CI -3.1 .. 2.0"
std::string IntervalText(const TInterval& interval, int decimals);

}  // namespace skitterun
