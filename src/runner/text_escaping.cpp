/*
 * Escapes text for a terminal, for CSV and for JSON. The terminal and JSON versions walk the text
 * one UTF-8 character at a time and share the test for control characters; they differ in what
 * they do with a byte that is not valid UTF-8.
 */
#include "text_escaping.h"

#include "base/utf8.h"

namespace skitterun {

namespace {

// The code point of one valid UTF-8 character, as far as the escapes care: controls are one or two
// bytes long, and a longer character is none.
unsigned CodePoint(std::string_view character) {
  if (character.size() == 1) return static_cast<unsigned char>(character[0]);
  if (character.size() == 2) {
    // The bytes C2 9B give (2 << 6) | 0x1B = 0x9B, a C1 control.
    return (static_cast<unsigned char>(character[0]) & 0x1Fu) << 6 |
           (static_cast<unsigned char>(character[1]) & 0x3Fu);
  }
  // The lowest code point that takes three bytes, so it stands for all longer characters and is
  // never taken for a control.
  return 0x800;
}

bool IsControl(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// "\x1b" for a byte, "\u009b" for a character.
std::string Escape(char kind, unsigned code) {
  constexpr std::string_view Digits = "0123456789abcdef";
  std::string text{'\\', kind};
  // Starts at the highest digit: four digits for 'u', two for any other kind.
  for (int shift = kind == 'u' ? 12 : 4; shift >= 0; shift -= 4)
    text += Digits[(code >> shift) & 15];
  return text;
}

}  // namespace

std::string ByteEscape(std::uint8_t byte) {
  return Escape('x', byte);
}

std::string CsvField(std::string_view text) {
  const bool plain = text.find_first_of(",\"\r\n") == text.npos &&
                     (text.empty() || (text.front() != ' ' && text.back() != ' '));
  if (plain) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    // Only one byte is skipped, so a valid character right after a bad byte is still found.
    if (length == 0) {
      quoted += "\\ufffd";
      ++i;
      continue;
    }
    const unsigned code = CodePoint(text.substr(i, length));
    i += length;
    switch (code) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (IsControl(code)) {
          quoted += Escape('u', code);
        } else {
          // `i` is already past the character here, so its start is `i - length`.
          quoted.append(text.substr(i - length, length));
        }
    }
  }
  return quoted + "\"";
}

std::string TerminalText(std::string_view text, bool keepLineEnds) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      shown += Escape('x', static_cast<unsigned char>(text[i++]));
      continue;
    }
    const unsigned code = CodePoint(text.substr(i, length));
    if (code == '\\') {
      shown += "\\\\";
    } else if (code == '\n' && keepLineEnds) {
      shown += '\n';
    } else if (IsControl(code)) {
      shown += Escape(code < 0x80 ? 'x' : 'u', code);
    } else {
      shown.append(text.substr(i, length));
    }
    i += length;
  }
  return shown;
}

}  // namespace skitterun
