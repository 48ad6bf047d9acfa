/*
 * Turns JSON text into a Value tree by recursive descent over a string view. parse and
 * parse_prefix each build a Parser, whose pos_, line_ and line_start_ move forward together as
 * bytes are consumed and give values and errors their positions. parse_value picks a routine from
 * the first byte; arrays and objects call back into it with one level less of depth. The first
 * failure is handed up and ends the parse, so a caller gets a whole tree or one error. parse also
 * demands that only white space follows the value, while parse_prefix reports where it stopped.
 */
#include "common/json/reader.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_set>

namespace quelto::json {
namespace {

// Just the four white space bytes of JSON; isspace would also take vertical tab and form feed, and
// depends on the locale.
constexpr bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the UTF-8 sequence starting at p (1..4), or 0 when it is malformed
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t utf8_sequence_length(const unsigned char* p, size_t avail) {
  // The lead byte fixes the length, and some leads narrow the range of the second byte. avail must
  // be at least 1, since p[0] is read unchecked; cont tests the bound before each later byte, so a
  // sequence cut off by the end of the text counts as malformed.
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0, as do stray
  // continuation bytes 0x80 to 0xBF.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Puts six payload bits in each continuation byte: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29). Surrogates are not checked here; parse_string rules them out before it calls.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The number's value as a double: one that underflows reads as (signed)
// zero or the nearest subnormal, one that overflows as an infinity, which
// the typed readers refuse as "number out of range" (a value nobody reads
// needs only to be well-formed).
double read_double(const char* first, const char* last) {
  double d = 0.0;
  // from_chars gives the same error for too large and too small numbers and leaves d unchanged, so
  // strtod_l has to tell them apart: 1e400 comes back as infinity, 1e-400 as zero.
  if (std::from_chars(first, last, d).ec == std::errc()) return d;
  // Created once and kept for the life of the process. The fixed C locale keeps `.` as the decimal
  // point; under a locale that uses a comma, the conversion would stop before the fraction.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // strtod_l needs a terminating NUL, which a slice of the text does not have.
  const std::string text(first, last);
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// A single forward pass over one text. It holds only a view, so the text must outlive the parser,
// but decoded strings are copied into the values. Neither peek nor advance tests the bound, so
// at_end has to be ruled out before either is called.
class Parser {
 public:
  Parser(std::string_view text, size_t offset, const ParseOptions& options)
      : text_(text), pos_(offset), line_start_(offset), options_(options) {}

  Result<Value> value_at_top() {
    skip_ws();
    return parse_value(options_.max_depth);
  }

  // For `1 2` the first value ends after `1`, and this fails at column 3, where the `2` stands.
  Status expect_end() {
    skip_ws();
    if (pos_ < text_.size()) return fail_here("trailing characters", ErrorCategory::Syntax);
    return {};
  }

  size_t offset() const { return pos_; }

 private:
  // Position of the last byte consumed.
  Position consumed() const {
    return {line_, static_cast<uint32_t>(pos_ - line_start_)};
  }
  // Position of the byte about to be read.
  Position peeked() const {
    return {line_, static_cast<uint32_t>(pos_ - line_start_ + 1)};
  }

  // For a byte that is refused before it is consumed; fail_consumed is for faults noticed after
  // advance. Swapping the two shifts the reported column by one.
  std::unexpected<JsonError> fail_here(std::string message, ErrorCategory category) const {
    return std::unexpected(JsonError{std::move(message), peeked(), category});
  }
  std::unexpected<JsonError> fail_consumed(std::string message, ErrorCategory category) const {
    return std::unexpected(JsonError{std::move(message), consumed(), category});
  }
  // At the end there is no next byte to point at, so the position is that of the last one
  // consumed.
  std::unexpected<JsonError> fail_eof(const char* what) const {
    return fail_consumed(std::string("EOF while parsing ") + what, ErrorCategory::Eof);
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Line counting happens only here, so a byte that may be a line feed has to be consumed through
  // this method. A lone carriage return does not start a new line.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  void skip_ws() {
    while (!at_end() && is_ws(peek())) advance();
  }

  // Expects leading white space to be skipped already. depth_left is how many containers may still
  // be opened from here; it is passed on unchanged, and parse_array and parse_object test and
  // lower it.
  Result<Value> parse_value(int depth_left) {
    if (at_end()) return fail_eof("a value");
    switch (peek()) {
      case 'n': return parse_literal("null", Kind::Null, false);
      case 't': return parse_literal("true", Kind::Bool, true);
      case 'f': return parse_literal("false", Kind::Bool, false);
      case '"': {
        Value v;
        v.kind = Kind::String;
        auto s = parse_string(v.string);
        if (!s) return std::unexpected(s.error());
        v.end = consumed();
        return v;
      }
      case '[': return parse_array(depth_left);
      case '{': return parse_object(depth_left);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
        return fail_here("expected value", ErrorCategory::Syntax);
    }
  }

  // The caller has matched the first letter, so comparison starts at index 1. What follows the
  // word is not looked at: `nullx` yields null and leaves the `x` for whatever reads next.
  Result<Value> parse_literal(std::string_view word, Kind kind, bool flag) {
    advance();
    for (size_t i = 1; i < word.size(); ++i) {
      if (at_end()) return fail_eof("a value");
      if (peek() != word[i]) return fail_here("expected ident", ErrorCategory::Syntax);
      advance();
    }
    Value v;
    v.kind = kind;
    v.boolean = flag;
    v.end = consumed();
    return v;
  }

  // Walks the grammar first and converts afterwards, so the conversions see only well-formed
  // numbers. The kind follows the spelling, not the value: `2` is Unsigned, `-2` and `-0` are
  // Signed, `2.0` and `2e0` are Float.
  Result<Value> parse_number() {
    size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return fail_eof("a value");
    // A leading zero must be the whole integer part: `0.5` passes, `01` fails at the `1`.
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9')
        return fail_here("invalid number", ErrorCategory::Syntax);
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    } else {
      return fail_here("invalid number", ErrorCategory::Syntax);
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      if (at_end()) return fail_eof("a value");
      if (!(peek() >= '0' && peek() <= '9')) return fail_here("invalid number", ErrorCategory::Syntax);
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) return fail_eof("a value");
      if (!(peek() >= '0' && peek() <= '9')) return fail_here("invalid number", ErrorCategory::Syntax);
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    Value v;
    v.end = consumed();
    // An integer too big for 64 bits is not an error: 18446744073709551616, one above the uint64_t
    // maximum, makes from_chars fail and drops through to Float, where digits beyond a double's
    // precision are lost.
    if (!is_float) {
      if (!negative) {
        uint64_t u = 0;
        auto r = std::from_chars(first, last, u);
        if (r.ec == std::errc()) {
          v.kind = Kind::Unsigned;
          v.unsigned_value = u;
          return v;
        }
      } else {
        int64_t i = 0;
        auto r = std::from_chars(first, last, i);
        if (r.ec == std::errc()) {
          v.kind = Kind::Signed;
          v.signed_value = i;
          return v;
        }
      }
    }
    v.kind = Kind::Float;
    v.float_value = read_double(first, last);
    return v;
  }

  // Takes exactly four digits, most significant first: `00e9` gives 14 * 16 + 9 = 233. The result
  // may be half of a surrogate pair, which parse_string has to resolve.
  Result<uint32_t> parse_hex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_eof("a string");
      char c = peek();
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return fail_here("invalid escape", ErrorCategory::Syntax);
      advance();
      value = value * 16 + digit;
    }
    return value;
  }

  // At the opening quote; leaves the position after the closing quote.
  Status parse_string(std::string& out) {
    // Text is appended, so `out` should come in empty; after a failure it holds the part decoded
    // so far.
    advance();
    while (true) {
      if (at_end()) return fail_eof("a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return {};
      }
      if (c == '\\') {
        advance();
        if (at_end()) return fail_eof("a string");
        char e = peek();
        // Consumed before the switch, so that fail_consumed reports a bad escape at its own letter
        // and parse_hex4 starts on the first digit.
        advance();
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            auto hi = parse_hex4();
            if (!hi) return std::unexpected(hi.error());
            uint32_t cp = *hi;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
              return fail_consumed("lone leading surrogate in hex escape", ErrorCategory::Syntax);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (at_end()) return fail_eof("a string");
              if (peek() != '\\') return fail_here("unexpected end of hex escape", ErrorCategory::Syntax);
              advance();
              if (at_end()) return fail_eof("a string");
              if (peek() != 'u') return fail_here("unexpected end of hex escape", ErrorCategory::Syntax);
              advance();
              auto lo = parse_hex4();
              if (!lo) return std::unexpected(lo.error());
              if (*lo < 0xDC00 || *lo > 0xDFFF)
                return fail_consumed("lone leading surrogate in hex escape", ErrorCategory::Syntax);
              // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
              // 0x1F600. The largest pair gives 0x10FFFF, so the result always fits four UTF-8
              // bytes.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default:
            return fail_consumed("invalid escape", ErrorCategory::Syntax);
        }
        continue;
      }
      // A raw line feed is refused too, while an escaped NUL is accepted and stored as a zero
      // byte.
      if (c < 0x20)
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string",
                         ErrorCategory::Syntax);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        advance();
        continue;
      }
      size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(text_.data() + pos_),
                                      text_.size() - pos_);
      if (n == 0) return fail_here("invalid unicode code point", ErrorCategory::Syntax);
      out.append(text_.data() + pos_, n);
      pos_ += n;  // no line feed inside a multi-byte sequence
    }
  }

  Result<Value> parse_array(int depth_left) {
    // Tested before the bracket is consumed, so the error points at the bracket that goes too
    // deep. With max_depth 2, `[[1]]` passes: the inner array gets 1 and its element 0, which only
    // a further container would refuse.
    if (depth_left <= 0) return fail_here("recursion limit exceeded", ErrorCategory::Syntax);
    advance();
    Value v;
    v.kind = Kind::Array;
    skip_ws();
    if (at_end()) return fail_eof("a list");
    if (peek() == ']') {
      advance();
      v.end = consumed();
      return v;
    }
    while (true) {
      skip_ws();
      if (at_end()) return fail_eof("a list");
      auto item = parse_value(depth_left - 1);
      if (!item) return item;
      v.items.push_back(std::move(*item));
      skip_ws();
      if (at_end()) return fail_eof("a list");
      if (peek() == ',') {
        advance();
        // Looks past the comma at once so that `[1,]` is reported as a trailing comma; left to
        // parse_value, the `]` would give "expected value".
        skip_ws();
        if (at_end()) return fail_eof("a value");
        if (peek() == ']') return fail_here("trailing comma", ErrorCategory::Syntax);
        continue;
      }
      if (peek() == ']') {
        advance();
        v.end = consumed();
        return v;
      }
      return fail_here("expected `,` or `]`", ErrorCategory::Syntax);
    }
  }

  Result<Value> parse_object(int depth_left) {
    if (depth_left <= 0) return fail_here("recursion limit exceeded", ErrorCategory::Syntax);
    advance();
    Value v;
    v.kind = Kind::Object;
    skip_ws();
    if (at_end()) return fail_eof("an object");
    if (peek() == '}') {
      advance();
      v.end = consumed();
      return v;
    }
    // Filled only when reject_duplicate_keys is set. Otherwise repeated members all stay in
    // document order, which is how read_record can find them.
    std::unordered_set<std::string> seen;
    while (true) {
      skip_ws();
      if (at_end()) return fail_eof("an object");
      if (peek() != '"') return fail_here("key must be a string", ErrorCategory::Syntax);
      Member m;
      auto k = parse_string(m.key);
      if (!k) return std::unexpected(k.error());
      m.key_end = consumed();
      // Tested before the value is read, so a repeated key is reported ahead of any error in its
      // value. Keys are compared after decoding, so a letter and its escaped form are the same
      // key.
      if (options_.reject_duplicate_keys && !seen.insert(m.key).second)
        return std::unexpected(
            JsonError{"duplicate key `" + m.key + "`", m.key_end, ErrorCategory::Data});
      skip_ws();
      if (at_end()) return fail_eof("an object");
      if (peek() != ':') return fail_here("expected `:`", ErrorCategory::Syntax);
      advance();
      skip_ws();
      // No end check is needed before this call, because parse_value reports a missing value
      // itself.
      auto value = parse_value(depth_left - 1);
      if (!value) return value;
      m.value = std::move(*value);
      v.members.push_back(std::move(m));
      skip_ws();
      if (at_end()) return fail_eof("an object");
      if (peek() == ',') {
        advance();
        // Without this look ahead, the `}` in `{"a":1,}` would be reported as "key must be a
        // string".
        skip_ws();
        if (at_end()) return fail_eof("a value");
        if (peek() == '}') return fail_here("trailing comma", ErrorCategory::Syntax);
        continue;
      }
      if (peek() == '}') {
        advance();
        v.end = consumed();
        return v;
      }
      return fail_here("expected `,` or `}`", ErrorCategory::Syntax);
    }
  }

  std::string_view text_;
  // Index of the next byte to read. A starting offset may put it past the end of the text, which
  // at_end covers by comparing with >=.
  size_t pos_;
  // Index in text_ of the current line's first byte. It starts at the offset, so columns on the
  // first line count from there.
  size_t line_start_;
  uint32_t line_ = 1;
  ParseOptions options_;
};

}  // namespace

Result<Value> parse(std::string_view text, const ParseOptions& options) {
  Parser parser(text, 0, options);
  auto value = parser.value_at_top();
  if (!value) return value;
  // A complete value is still dropped when other text follows: `{} x` is an error, not an empty
  // object.
  if (auto end = parser.expect_end(); !end) return std::unexpected(end.error());
  return value;
}

Result<Prefix> parse_prefix(std::string_view text, size_t offset, const ParseOptions& options) {
  // Lines and columns restart with each call, while the returned end is an index into the whole
  // text and can serve as the next offset. An offset at or past the end gives the EOF error.
  Parser parser(text, offset, options);
  auto value = parser.value_at_top();
  if (!value) return std::unexpected(value.error());
  return Prefix{std::move(*value), parser.offset()};
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    // Empty text never gets here and counts as valid. Past the zero check n is at least 1, so the
    // loop always moves on.
    size_t n = utf8_sequence_length(p + i, text.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace quelto::json
