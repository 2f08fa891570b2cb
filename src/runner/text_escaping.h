#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skitterun {

// Text from brains, files and folders made safe for a terminal: C0 controls, DEL, C1 controls and
// bytes that are not UTF-8 become "\x1b"-style escapes ("\u009b" for C1, which is a character), a
// backslash becomes "\\" so that no escape is ambiguous. Line ends are escaped too unless kept.
std::string TerminalText(std::string_view text, bool keepLineEnds = false);

// A CSV field, quoted when it holds a comma, a quote, a line end or leading or trailing space.
std::string CsvField(std::string_view text);
// A JSON string literal. Controls (DEL and C1 too) are escaped; a byte that is not UTF-8 becomes
// U+FFFD, so the literal is valid UTF-8 whatever a file name holds.
std::string JsonString(std::string_view text);

// "\x07": a byte as TerminalText escapes it.
std::string ByteEscape(std::uint8_t byte);

}  // namespace skitterun
