#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace skitterun {

// SHA-256 of bytes given in pieces: a brain is known by the digest of its file, so that a league
// can tell a resubmitted brain from the one it raced before.
class TSha256 {
 public:
  TSha256();
  void Add(std::string_view bytes);
  // The digest as 64 lowercase hex digits; the object is spent afterwards.
  std::string Hex();

 private:
  void Block(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace skitterun
