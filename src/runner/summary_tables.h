#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "statistics.h"
#include "text_escaping.h"

namespace skitterun {

// `value` with `decimals` decimals, as the tables and the progress bar show it.
std::string Fixed(double value, int decimals);

// Columns padded to their widest cell (in characters of UTF-8); text to the left, numbers to the
// right (a column's flag). Cells are shown as TerminalText.
class TTextTable {
 public:
  explicit TTextTable(std::vector<std::pair<std::string, bool>> columns)
      : columns_(std::move(columns)) {
    std::vector<std::string> head;
    for (const auto& column : columns_) head.push_back(column.first);
    rows_.push_back(std::move(head));
  }
  void Row(std::vector<std::string> cells) {
    for (std::string& cell : cells) cell = TerminalText(cell);
    rows_.push_back(std::move(cells));
  }
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, bool>> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// Everything the text summary shows besides the sets.
struct TRunFacts {
  std::uint64_t races = 0;    // finished
  std::uint64_t planned = 0;  // more than `races`: the run stopped early
  double seconds = 0;
  int jobs = 1;
  std::string brains;  // where the slot files came from
  std::int32_t maxTurns = 0;
  std::optional<std::uint64_t> firstSeed;  // when mazes were generated
  bool rotated = false;                    // figures by brain, not by slot
  std::size_t merged = 0;                  // result files merged; 0: raced
};

// The summary table's columns (heading, numeric) and its row for brain 1..6, the name in full: the
// text summary and the report page show the same cells.
std::vector<std::pair<std::string, bool>> SummaryColumns(bool rotated);
std::vector<std::string> SummaryRow(const TMazeSetStats& set, int brain, bool rotated);
// The same for the head-to-head table, brains a < b.
std::vector<std::pair<std::string, bool>> HeadToHeadColumns();
std::vector<std::string> HeadToHeadRow(const TMazeSetStats& set, int a, int b);

// Each pair of brains of the set: who arrived first, and the difference of their turns.
std::string HeadToHeadTable(const TMazeSetStats& set);
// The set's title with its crashed and stopped races.
std::string SetHeading(const TMazeSetStats& set);
// What the columns mean, the paragraph under the tables.
std::string SummaryNotes(bool rotated);

// The titles of the two sets.
std::string FilesTitle(std::size_t files, bool rotated);
std::string GeneratedTitle(std::uint64_t count, std::int8_t density, std::uint64_t firstSeed,
                           bool rotated);

// The summary a text run ends with.
std::string TextSummary(const TRunFacts& facts, const std::vector<const TMazeSetStats*>& sets,
                        const TCrashLog& crashes);

}  // namespace skitterun
