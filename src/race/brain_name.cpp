/*
 * Turns what a brain hands over or does wrong into text to show. DecodeBrainName reads a
 * length-prefixed name buffer and returns UTF-8 whichever encoding the bytes were in, while
 * EntryName and EntryNamed map entry points to their exported names and back, and FaultLine uses
 * those names to word a failure.
 */
#include <string_view>

#include "base/utf8.h"
#include "brain.h"

namespace skitterun {

namespace {

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    // A zero length must end the loop here, since adding it to i would never move on. Empty text
    // skips the loop and counts as valid.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // Two bytes carry the upper two and lower six bits: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::string DecodeBrainName(const TBrainNameBuffer& buffer) {
  // The length byte can never point past the buffer: 1 + 255 = 256.
  const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()) + 1, buffer[0]);
  return IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

std::string_view EntryName(TBrainEntry entry) {
  switch (entry) {
    case TBrainEntry::Reset:
      return "Reset";
    case TBrainEntry::YouAreFacingAWall:
      return "YouAreFacingAWall";
    case TBrainEntry::YouAreNotFacingAWall:
      return "YouAreNotFacingAWall";
    case TBrainEntry::None:
      break;
  }
  return "";
}

TBrainEntry EntryNamed(std::string_view name) {
  for (const TBrainEntry entry :
       {TBrainEntry::Reset, TBrainEntry::YouAreFacingAWall, TBrainEntry::YouAreNotFacingAWall}) {
    if (name == EntryName(entry)) return entry;
  }
  return TBrainEntry::None;
}

std::string FaultLine(TBrainEntry entry, std::int32_t turn, std::string_view reason) {
  // The place goes in before the first ": ", so "raised an error: x" at turn 12 becomes "Raised an
  // error at turn 12 in Reset: x" with the entry's own name there, except that Reset itself reads
  // "while being placed".
  const std::size_t colon = reason.find(": ");
  std::string how(reason.substr(0, colon));
  if (!how.empty() && how[0] >= 'a' && how[0] <= 'z')
    how[0] = static_cast<char>(how[0] - 'a' + 'A');
  const std::string when = entry == TBrainEntry::Reset || turn <= 0
                               ? " while being placed"
                               : " at turn " + std::to_string(turn);
  std::string line = how + when + " in " + std::string(EntryName(entry));
  if (colon != std::string_view::npos) line += std::string(reason.substr(colon));
  return line;
}

}  // namespace skitterun
