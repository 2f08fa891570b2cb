#pragma once

// Walks a program's command line: "--option value" and "--option=value", options that may be
// given once, and the reasons a command line is refused. `TError` is the program's usage error,
// made from the one-line reason.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skitterun {

template <typename TError>
class TCommandLineScanner {
 public:
  // `arguments` without the program name.
  explicit TCommandLineScanner(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  // On to the next argument; false after the last.
  bool Next() {
    if (next_ >= arguments_.size()) return false;
    at_ = next_++;
    option_ = arguments_[at_];
    inlineValue_.reset();
    if (const std::size_t equals = option_.find('=');
        option_.starts_with("--") && equals != option_.npos) {
      inlineValue_ = option_.substr(equals + 1);
      option_.resize(equals);
    }
    return true;
  }

  // The argument without the "=value" of a long option.
  const std::string& Option() const { return option_; }
  // The argument as given.
  const std::string& Argument() const { return arguments_[at_]; }

  // The option's value, after "=" or the next argument. Without one, the reason is `missing`, by
  // default "--option needs a value".
  std::string Value(std::string_view missing = {}) {
    if (inlineValue_) return *inlineValue_;
    if (next_ >= arguments_.size())
      throw TError(missing.empty() ? option_ + " needs a value" : std::string(missing));
    return arguments_[next_++];
  }

  // An option that takes no value.
  void Flag() const {
    if (inlineValue_) throw TError(option_ + " takes no value");
  }

  // `name` may be given once; it defaults to the option as given.
  void Once(std::string name = {}) {
    if (name.empty()) name = option_;
    if (Given(name)) throw TError(name + " is given twice");
    given_.push_back(std::move(name));
  }
  bool Given(std::string_view name) const {
    return std::find(given_.begin(), given_.end(), name) != given_.end();
  }
  // Those Once has seen, in order.
  const std::vector<std::string>& GivenOnce() const { return given_; }

  [[noreturn]] void Unknown() const { throw TError("unknown option " + option_); }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
  std::string option_;
  std::optional<std::string> inlineValue_;
  std::vector<std::string> given_;
};

}  // namespace skitterun
