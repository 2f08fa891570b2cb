#pragma once

// Plain little-endian byte strings for what travels between the runner and its workers: both ends
// are the same program, so the format needs no version, only checks against a torn message.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace skitterun {

// A message was shorter than its contents claim.
class TWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TWireWriter {
 public:
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  void Put(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    text_.append(bytes, sizeof(T));
  }
  void PutFlag(bool flag) { Put<std::uint8_t>(flag ? 1 : 0); }
  void PutText(std::string_view text) {
    Put<std::uint64_t>(text.size());
    text_.append(text);
  }

  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

class TWireReader {
 public:
  explicit TWireReader(std::string_view text) : text_(text) {}

  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  T Get() {
    T value;
    std::memcpy(&value, Bytes(sizeof(T)), sizeof(T));
    return value;
  }
  bool GetFlag() { return Get<std::uint8_t>() != 0; }
  std::string GetText() {
    const auto size = Get<std::uint64_t>();
    return std::string(Bytes(size), size);
  }
  bool AtEnd() const { return text_.empty(); }

 private:
  const char* Bytes(std::uint64_t count) {
    if (count > text_.size()) throw TWireError("a worker message was cut short");
    const char* at = text_.data();
    text_.remove_prefix(count);
    return at;
  }

  std::string_view text_;
};

}  // namespace skitterun
