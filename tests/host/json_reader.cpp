/*
 * Turns JSON text into a tree of Value objects by recursive descent. Parse runs a one-use Parser
 * whose methods share a single read position, at_: value() looks at the next character and hands
 * over to the method for that kind, and object() and array() call value() again for what they
 * contain. A nullopt from any of them is passed straight up and ends the parse, so a failed method
 * need not put at_ back.
 */
#include "json_reader.h"

#include <cstdlib>

namespace json_reader {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::optional<Value> document() {
    auto v = value();
    blanks();
    // Text left after the first value, as in "1 2", makes the whole document invalid.
    if (!v || at_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool eat(char c) {
    blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  std::optional<Value> value() {
    blanks();
    if (at_ >= s_.size()) return std::nullopt;
    const char c = s_[at_];
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') {
      auto str = string();
      if (!str) return std::nullopt;
      return Value{*str};
    }
    if (word("true")) return Value{true};
    if (word("false")) return Value{false};
    if (word("null")) return Value{nullptr};
    return number();
  }

  std::optional<Value> object() {
    ++at_;
    Object o;
    // The empty object is settled here because the loop insists on a member each time round; that
    // also refuses a comma before the closing brace.
    if (eat('}')) return Value{o};
    do {
      // string() expects the quote at at_ itself.
      blanks();
      auto key = string();
      if (!key || !eat(':')) return std::nullopt;
      auto v = value();
      if (!v) return std::nullopt;
      // When a key is repeated, the last value wins.
      o[*key] = *v;
    } while (eat(','));
    if (!eat('}')) return std::nullopt;
    return Value{o};
  }

  std::optional<Value> array() {
    ++at_;
    Array a;
    if (eat(']')) return Value{a};
    do {
      auto v = value();
      if (!v) return std::nullopt;
      a.push_back(*v);
    } while (eat(','));
    if (!eat(']')) return std::nullopt;
    return Value{a};
  }

  std::optional<Value> number() {
    const std::size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                               s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-')) {
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    // strtod needs a terminating NUL, which a view into the text doesn't have.
    const std::string digits(s_.substr(start, at_ - start));
    char* end = nullptr;
    const double d = std::strtod(digits.c_str(), &end);
    // The scan above gathers number characters in any order; "1-2" is caught here, since strtod
    // stops after the 1.
    if (end != digits.c_str() + digits.size()) return std::nullopt;
    return Value{d};
  }

  // Appends cp in one to four bytes: 0xe9 becomes 0xc3 0xa9.
  static void Utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  std::optional<unsigned> hex4() {
    if (at_ + 4 > s_.size()) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> string() {
    if (at_ >= s_.size() || s_[at_] != '"') return std::nullopt;
    ++at_;
    std::string out;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return out;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return std::nullopt;
      switch (s_[at_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::nullopt;
          // A high surrogate must be followed by a low one: d83d and de00 give 0x10000 + 0xf400 +
          // 0x200 = 0x1f600.
          if (*cp >= 0xd800 && *cp < 0xdc00) {
            if (!word("\\u")) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xdc00 || *low >= 0xe000) return std::nullopt;
            *cp = 0x10000 + ((*cp - 0xd800) << 10) + (*low - 0xdc00);
          }
          Utf8(out, *cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view s_;
  // Never passes s_.size(), which keeps substr in word() from throwing.
  std::size_t at_ = 0;
};

}  // namespace

std::optional<Value> Parse(std::string_view text) { return Parser(text).document(); }

}  // namespace json_reader
