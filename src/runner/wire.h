#pragma once

// Messages between the runner and its workers, as plain little-endian bytes: both ends are the
// same program, so the format needs no version, only a check against a torn message. One list of
// fields per message type (WireFields, found by argument-dependent lookup) serves both directions,
// so the writer and the reader cannot drift apart.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace skitterun {

// A message was shorter than its contents claim.
class TWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message type T, or a const one: a field list takes both.
template <typename T, typename TMessage>
concept WireMessage = std::is_same_v<std::remove_const_t<T>, TMessage>;

template <typename T>
inline constexpr bool IsOptional = false;
template <typename T>
inline constexpr bool IsOptional<std::optional<T>> = true;
template <typename T>
inline constexpr bool IsArray = false;
template <typename T, std::size_t N>
inline constexpr bool IsArray<std::array<T, N>> = true;
template <typename T>
inline constexpr bool IsVector = false;
template <typename T>
inline constexpr bool IsVector<std::vector<T>> = true;

class TWireWriter {
 public:
  static constexpr bool Writes = true;

  template <typename T>
  void Field(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      Field<std::uint8_t>(value ? 1 : 0);
    } else if constexpr (std::is_enum_v<T>) {
      Field(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T>) {
      char bytes[sizeof(T)];
      std::memcpy(bytes, &value, sizeof(T));
      text_.append(bytes, sizeof(T));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
      Field<std::uint64_t>(value.size());
      text_.append(value);
    } else if constexpr (IsOptional<T>) {
      Field(value.has_value());
      if (value) Field(*value);
    } else if constexpr (IsArray<T>) {
      for (const auto& item : value) Field(item);
    } else if constexpr (IsVector<T>) {
      Field<std::uint64_t>(value.size());
      for (const auto& item : value) Field(item);
    } else {
      WireFields(*this, value);
    }
  }

  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

class TWireReader {
 public:
  static constexpr bool Writes = false;

  explicit TWireReader(std::string_view text) : text_(text) {}

  template <typename T>
  void Field(T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      value = Get<std::uint8_t>() != 0;
    } else if constexpr (std::is_enum_v<T>) {
      value = static_cast<T>(Get<std::underlying_type_t<T>>());
    } else if constexpr (std::is_integral_v<T>) {
      value = Get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      const auto size = Get<std::uint64_t>();
      value.assign(Bytes(size), size);
    } else if constexpr (IsOptional<T>) {
      value.reset();
      if (Get<std::uint8_t>() != 0) Field(value.emplace());
    } else if constexpr (IsArray<T>) {
      for (auto& item : value) Field(item);
    } else if constexpr (IsVector<T>) {
      const auto size = Get<std::uint64_t>();
      // Each item takes a byte at least: a count beyond what is left is a torn message.
      if (size > text_.size()) throw TWireError("a worker message was cut short");
      value.clear();
      for (std::uint64_t i = 0; i < size; ++i) Field(value.emplace_back());
    } else {
      WireFields(*this, value);
    }
  }

  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) T Get() {
    T value;
    std::memcpy(&value, Bytes(sizeof(T)), sizeof(T));
    return value;
  }

 private:
  const char* Bytes(std::uint64_t count) {
    if (count > text_.size()) throw TWireError("a worker message was cut short");
    const char* at = text_.data();
    text_.remove_prefix(count);
    return at;
  }

  std::string_view text_;
};

// A whole message of one type, and back.
template <typename T>
std::string ToWire(const T& value) {
  TWireWriter writer;
  writer.Field(value);
  return writer.Take();
}

template <typename T>
T FromWire(std::string_view text) {
  TWireReader reader(text);
  T value{};
  reader.Field(value);
  return value;
}

}  // namespace skitterun
