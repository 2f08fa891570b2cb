#pragma once

// Just enough JSON to read back what the runner writes: a value tree from one line.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skitterun {

// The text is no JSON, or not the JSON asked for; the text says why.
class TJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TJson {
 public:
  enum class TKind { Null, Bool, Number, String, Array, Object };

  TKind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == TKind::Null; }
  bool Bool() const;
  // A whole number within the type's range; raises TJsonError for anything else.
  std::int64_t Int() const;
  std::uint64_t UInt() const;
  const std::string& String() const;  // decoded to UTF-8
  const std::vector<TJson>& Items() const;
  // A member of an object; Find gives none where At raises TJsonError.
  const TJson* Find(std::string_view key) const;
  const TJson& At(std::string_view key) const;

  friend TJson ParseJson(std::string_view text);

 private:
  friend class TJsonParser;
  TKind kind_ = TKind::Null;
  bool boolean_ = false;
  std::string text_;  // a string's value, or a number as written
  std::vector<TJson> items_;
  std::vector<std::pair<std::string, TJson>> members_;
};

// One JSON value and nothing after it but white space. Raises TJsonError.
TJson ParseJson(std::string_view text);

}  // namespace skitterun
