// The manual pages list the options --help lists, each with its value, and the sections a reader
// looks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "maze/maze_generator.h"
#include "runner/options.h"
#include "support/command_run.h"

namespace skitterun {
namespace {

std::vector<std::string> PageLines(const std::string& page) {
  std::ifstream in(std::string(MAN_PAGE_DIR) + "/" + page);
  EXPECT_TRUE(in) << page;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "--option VALUE" from the words of an item: its first long option, and the word after it when
// that is a placeholder (upper case).
std::string Item(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!words[i].starts_with("--")) continue;
    std::string item = words[i];
    if (item.ends_with(',')) item.pop_back();
    if (i + 1 < words.size() && std::isupper(static_cast<unsigned char>(words[i + 1][0])))
      item += " " + words[i + 1];
    return item;
  }
  return {};
}

// The text of a roff line without its macro, escapes for hyphens, font changes and quotes.
std::string Plain(const std::string& line) {
  std::string text;
  const std::string source = line.substr(line.find(' ') + 1);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else if (source.compare(i, 2, "\\f") == 0 && i + 2 < source.size()) {
      i += 2;
    } else if (source[i] != '"') {
      text += source[i];
    }
  }
  return text;
}

// The items of the OPTIONS section: the line after a .TP at the outer level (a .TP inside
// .RS ... .RE lists an option's values, not an option).
std::set<std::string> PageOptions(const std::vector<std::string>& lines) {
  std::set<std::string> options;
  bool inOptions = false, item = false;
  int depth = 0;
  for (const std::string& line : lines) {
    if (line.starts_with(".SH")) {
      inOptions = line == ".SH OPTIONS";
      continue;
    }
    if (!inOptions) continue;
    if (line.starts_with(".RS")) ++depth;
    if (line.starts_with(".RE")) --depth;
    if (line.starts_with(".TP")) {
      item = depth == 0;
    } else if (item) {
      item = false;
      if (std::string option = Item(Words(Plain(line))); !option.empty()) options.insert(option);
    }
  }
  return options;
}

// --help lists an option per line, two spaces in, its short spelling first if it has one.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("  -")) options.insert(Item(Words(line)));
  }
  return options;
}

TEST(ManPages, ListTheOptionsOfHelpAndTheSectionsReadersLookFor) {
  const struct {
    const char* page;
    const char* program;
    std::size_t atLeast;
  } pages[] = {
      {"skitterun.1", SKITTERUN_PROGRAM, 3},
      {"skitterun-race.1", RUNNER_PROGRAM, 15},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    const test::TCommandRun help = test::RunCommand(p.program, {"--help"});
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> listed = HelpOptions(help.out);
    EXPECT_GE(listed.size(), p.atLeast) << help.out;
    const std::vector<std::string> lines = PageLines(p.page);
    EXPECT_EQ(PageOptions(lines), listed);
    for (const char* section :
         {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH \"EXIT STATUS\"",
          ".SH FILES", ".SH EXAMPLES", ".SH \"SEE ALSO\""}) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
    }
  }
}

// The runner's page names every column its CSV header has, in the order it has them.
TEST(ManPages, TheRunnersPageNamesEachCsvColumn) {
  const test::TCommandRun run =
      test::RunCommand(RUNNER_PROGRAM, {"--brains", LINEUP_DIR, "--generate", "1", "--seed", "1",
                                        "--jobs", "1", "--format", "csv", "--quiet"});
  ASSERT_EQ(run.status, 0);
  const std::string header = run.out.substr(0, run.out.find('\n'));
  // The words of the csv item of OUTPUT, its punctuation dropped.
  std::string item;
  bool inCsv = false;
  for (const std::string& line : PageLines("skitterun-race.1")) {
    if (line == ".B csv") {
      inCsv = true;
    } else if (inCsv && line.starts_with(".TP")) {
      break;
    } else if (inCsv) {
      item += " " + (line.starts_with(".") ? Plain(line) : line);
    }
  }
  for (char& c : item) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = ' ';
  }
  const std::vector<std::string> words = Words(item);
  auto from = words.begin();
  std::istringstream columns(header);
  for (std::string column; std::getline(columns, column, ',');) {
    from = std::find(from, words.end(), column);
    EXPECT_NE(from, words.end()) << column << " in: " << item;
  }
}

// The runner's page has an item for each option of the runner's table, with the same value.
TEST(ManPages, TheRunnersPageListsTheOptionsOfItsTable) {
  std::set<std::string> table;
  for (const TRunOption& option : RunOptionTable())
    table.insert(option.name + (option.argument.empty() ? "" : " " + option.argument));
  EXPECT_EQ(PageOptions(PageLines("skitterun-race.1")), table);
}

// The runner's page lists the density table as it is, row by row: a new density shows here.
TEST(ManPages, TheRunnersPageListsTheDensityTable) {
  std::vector<std::string> listed;
  bool inDensity = false;
  for (const std::string& line : PageLines("skitterun-race.1")) {
    if (line.starts_with(".BI \\-\\-density")) {
      inDensity = true;
    } else if (inDensity && line == ".RE") {
      break;
    } else if (inDensity && line.starts_with(".B ")) {
      listed.push_back(Plain(line));
    } else if (inDensity && !listed.empty() && !line.starts_with(".")) {
      listed.back() += " " + line;
    }
  }
  std::vector<std::string> table;
  for (const TDensityLevel& level : DensityTable)
    table.push_back(std::to_string(level.index) + " " + std::string(level.label));
  EXPECT_EQ(listed, table);
}

}  // namespace
}  // namespace skitterun
