/*
 * Parses JSON text by recursive descent into a tree of TJson values, and gives typed access to
 * that tree. One cursor, `at_`, moves forward through the text; Value calls itself for members and
 * items, and a syntax error ends the parse with a TJsonError. Numbers stay text until Int or UInt
 * is called, so a number that does not fit is reported by the accessor and not by the parser. The
 * accessors check the kind first and throw on a mismatch.
 */
#include "json.h"

#include <charconv>

namespace skitterun {

class TJsonParser {
 public:
  explicit TJsonParser(std::string_view text) : text_(text) {}

  TJson Document() {
    TJson value = Value(0);
    Space();
    // Without this, text such as `{} x` would pass as an empty object.
    if (at_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  // Deeper than anything the runner writes, shallow enough for the stack.
  static constexpr int MostDepth = 64;

  // Gives the position of the next unread character, counted from 1, which may lie just after the
  // one at fault.
  [[noreturn]] void Fail(const std::string& what) const {
    throw TJsonError(what + " at character " + std::to_string(at_ + 1));
  }

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
      ++at_;
  }

  // Skips white space even when `c` does not follow, so a failed Take may still move the cursor,
  // though never past anything that matters.
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void Expect(char c) {
    if (!Take(c)) Fail(std::string("'") + c + "' expected");
  }

  // Skips no white space and does not look at what follows the word: `truex` matches here and
  // fails at the x in the caller.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  TJson Value(int depth) {
    // The outermost value has depth 0, so 65 nested arrays pass and the 66th throws. The limit
    // bounds the recursion.
    if (depth > MostDepth) Fail("values nested too deep");
    Space();
    if (at_ >= text_.size()) Fail("a value expected");
    // The null branch below sets nothing and the false branch only the kind, so both rely on the
    // defaults of a new TJson.
    TJson value;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind_ = TJson::TKind::Object;
      // Empty objects are settled here because the loop demands a member each time round, which
      // also makes a comma before the closing brace an error.
      if (Take('}')) return value;
      do {
        Space();
        if (at_ >= text_.size() || text_[at_] != '"') Fail("a member's name expected");
        std::string key = String();
        Expect(':');
        // A repeated name is kept as a further member; Find returns the first.
        value.members_.emplace_back(std::move(key), Value(depth + 1));
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++at_;
      value.kind_ = TJson::TKind::Array;
      if (Take(']')) return value;
      do {
        value.items_.push_back(Value(depth + 1));
      } while (Take(','));
      Expect(']');
    } else if (c == '"') {
      value.kind_ = TJson::TKind::String;
      value.text_ = String();
    } else if (Word("true")) {
      value.kind_ = TJson::TKind::Bool;
      value.boolean_ = true;
    } else if (Word("false")) {
      value.kind_ = TJson::TKind::Bool;
    } else if (Word("null")) {
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // Kept as text so that no precision is lost: 18446744073709551615 can still be read by UInt,
      // while Int refuses it.
      const std::size_t start = at_;
      while (at_ < text_.size() &&
             (std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos))
        ++at_;
      value.kind_ = TJson::TKind::Number;
      value.text_ = text_.substr(start, at_ - start);
    } else {
      Fail("a value expected");
    }
    return value;
  }

  unsigned Hex4() {
    // Checked once up front, so the loop can read four characters without testing for the end.
    if (at_ + 4 > text_.size()) Fail("a \\u escape cut short");
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      // Fail does not return; the 0u after it only gives the expression its type.
      code = code * 16 + (h >= '0' && h <= '9'   ? static_cast<unsigned>(h - '0')
                          : h >= 'a' && h <= 'f' ? static_cast<unsigned>(h - 'a' + 10)
                          : h >= 'A' && h <= 'F' ? static_cast<unsigned>(h - 'A' + 10)
                                                 : (Fail("a bad \\u escape"), 0u));
    }
    return code;
  }

  // Writes the code point as one to four bytes of UTF-8, the lead byte first and then six bits in
  // each further byte: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
  static void Append(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The cursor must stand on the opening quote, which both callers have checked.
  std::string String() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) Fail("a string cut short");
      const char c = text_[at_++];
      if (c == '"') return out;
      // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is signed,
      // and would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Fail("a string cut short");
      switch (const char e = text_[at_++]) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = Hex4();
          // A code point above 0xFFFF comes as two escapes, each half adding ten bits: D83D and
          // DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. A first half with no second escape falls
          // to the branch below and fails.
          if (code >= 0xD800 && code < 0xDC00 && Word("\\u")) {
            const unsigned low = Hex4();
            if (low < 0xDC00 || low >= 0xE000) Fail("a lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xD800 && code < 0xE000) {
            Fail("a lone surrogate");
          }
          Append(out, code);
          break;
        }
        default:
          Fail("a bad escape");
      }
    }
  }

  // A view, so the text must outlive the parser; the tree holds copies of its own.
  std::string_view text_;
  std::size_t at_ = 0;
};

TJson ParseJson(std::string_view text) {
  return TJsonParser(text).Document();
}

namespace {

// The whole text must be used up, so 1.5 and 1e3 are refused at the point and the e. A value out
// of range for T is refused too, as is a minus sign when T is unsigned.
template <typename T>
T WholeNumber(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end)
    throw TJsonError("a whole number expected, not " + text);
  return value;
}

}  // namespace

bool TJson::Bool() const {
  if (kind_ != TKind::Bool) throw TJsonError("true or false expected");
  return boolean_;
}

std::int64_t TJson::Int() const {
  if (kind_ != TKind::Number) throw TJsonError("a number expected");
  return WholeNumber<std::int64_t>(text_);
}

std::uint64_t TJson::UInt() const {
  if (kind_ != TKind::Number) throw TJsonError("a number expected");
  return WholeNumber<std::uint64_t>(text_);
}

const std::string& TJson::String() const {
  // Numbers keep their digits in `text_` as well, so the kind must be checked before it is handed
  // out.
  if (kind_ != TKind::String) throw TJsonError("a string expected");
  return text_;
}

const std::vector<TJson>& TJson::Items() const {
  if (kind_ != TKind::Array) throw TJsonError("an array expected");
  return items_;
}

// Searches in the order of the text and returns null for a missing name; the pointer is good only
// while this value lives unchanged.
const TJson* TJson::Find(std::string_view key) const {
  if (kind_ != TKind::Object) throw TJsonError("an object expected");
  for (const auto& [name, value] : members_) {
    if (name == key) return &value;
  }
  return nullptr;
}

// For members that must be there: throws where Find would return null.
const TJson& TJson::At(std::string_view key) const {
  const TJson* value = Find(key);
  if (!value) throw TJsonError("\"" + std::string(key) + "\" missing");
  return *value;
}

}  // namespace skitterun
