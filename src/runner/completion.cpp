/*
 * Generates a bash script as text, with one `case` that looks at the word before the cursor.
 * Options are grouped by the kind of value they take, and each group becomes a branch that fills
 * COMPREPLY and returns. An option without a branch falls through to the end, where the option
 * names themselves are offered.
 */
#include "completion.h"

namespace skitterun {

namespace {

// Words for `compgen -W`, one a line, as a bash $'...' string.
std::string WordList(const std::vector<std::string>& words) {
  // The separator is written as a backslash and an n, which bash turns into a newline; the script
  // sets IFS to a newline so that words split there and not at spaces.
  std::string list = "$'";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += "\\n";
    for (const char c : words[i]) {
      // An unescaped quote would end the $'...' string early.
      if (c == '\\' || c == '\'') list += '\\';
      list += c;
    }
  }
  return list + "'";
}

}  // namespace

std::string BashCompletion(const std::vector<TRunOption>& options) {
  using TValue = TRunOption::TValue;
  std::string text =
      "# bash completion for skitterun-race; needs nothing but bash itself.\n"
      "_skitterun_race() {\n"
      "  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local IFS=$'\\n'\n"
      "  case $previous in\n";
  const auto branch = [&](const std::vector<std::string>& names, const std::string& reply) {
    // A branch without a pattern would be a syntax error in the script. Two names, --a and --b,
    // give the pattern `--a | --b`.
    if (names.empty()) return;
    std::string pattern;
    for (const std::string& name : names) pattern += (pattern.empty() ? "" : " | ") + name;
    text += "    " + pattern + ")\n      COMPREPLY=(" + reply + ")\n      return\n      ;;\n";
  };
  const auto named = [&](TValue value) {
    std::vector<std::string> names;
    for (const TRunOption& option : options) {
      if (option.value == value) names.push_back(option.name);
    }
    return names;
  };
  branch(named(TValue::Folder), "$(compgen -d -- \"$current\")");
  branch(named(TValue::MazeFile),
         "$(compgen -f -X '!*.[Mm][Aa][Zz]' -- \"$current\") $(compgen -d -- \"$current\")");
  branch(named(TValue::File), "$(compgen -f -- \"$current\")");
  // One branch per option here, since each has its own words.
  for (const TRunOption& option : options) {
    if (option.value == TValue::Words)
      branch({option.name}, "$(compgen -W " + WordList(option.words) + " -- \"$current\")");
  }
  // A number or a list: nothing to offer, and no option either.
  branch(named(TValue::Other), "");
  std::vector<std::string> names;
  for (const TRunOption& option : options) names.push_back(option.name);
  text += "  esac\n  COMPREPLY=($(compgen -W " + WordList(names) +
          " -- \"$current\"))\n"
          "}\n"
          "complete -o filenames -F _skitterun_race skitterun-race\n";
  return text;
}

}  // namespace skitterun
