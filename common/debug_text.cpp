/*
 * Writes strings, floats and nested values as diagnostic text. A float is first reduced by
 * shortest to digits and an exponent, which plain or debug_float then lays out. The struct, tuple,
 * option and list helpers join parts that are already in debug form and escape nothing, so a
 * string has to pass through debug_quote first.
 */
#include "common/debug_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quelto::common {
namespace {

bool prints(UChar32 cp) {
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      return cp == ' ';
    default:
      return true;
  }
}

// Digits and decimal exponent of the shortest round-trip form.
struct Shortest {
  bool negative = false;
  std::string digits;  // without leading zeros; "0" for zero
  int exponent = 0;    // value = 0.digits × 10^exponent
};

// Takes apart the scientific form of to_chars, which without a precision is the shortest that
// reads back: 1500 comes as "1.5e+03" and yields digits "15", exponent 4. NaN and infinity have no
// 'e' to split at, so callers handle them before.
template <class F>
Shortest shortest(F value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  Shortest out;
  if (!s.empty() && s[0] == '-') {
    out.negative = true;
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  int exp10 = std::stoi(std::string(s.substr(e + 1)));
  for (char c : mantissa)
    if (c != '.') out.digits.push_back(c);
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  // The point moves from behind the first digit to before it, which raises the exponent by one.
  out.exponent = exp10 + 1;
  if (out.digits == "0") out.exponent = 1;
  return out;
}

// Places the point by exponent: digits "15" give 0.015 for -1, 1.5 for 1 and 1500 for 4. Just the
// last case has no point of its own, so force_fraction matters there alone.
std::string plain(const Shortest& s, bool force_fraction) {
  std::string out = s.negative ? "-" : "";
  const int n = static_cast<int>(s.digits.size());
  if (s.exponent <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-s.exponent), '0');
    out += s.digits;
  } else if (s.exponent >= n) {
    out += s.digits;
    out.append(static_cast<size_t>(s.exponent - n), '0');
    if (force_fraction) out += ".0";
  } else {
    out += s.digits.substr(0, static_cast<size_t>(s.exponent));
    out += '.';
    out += s.digits.substr(static_cast<size_t>(s.exponent));
  }
  return out;
}

template <class F>
std::string display_float(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return plain(shortest(value), false);
}

template <class F>
std::string debug_float(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  Shortest s = shortest(value);
  // Scientific form outside 1e-4 <= |x| < 1e16, as diagnostic forms show it.
  const bool zero = s.digits == "0";
  // exponent - 1 is the scientific exponent: 0.0001 has -4 and stays plain, 0.00001 becomes
  // "1e-5", and 1e16 is the first power of ten shown as "1e16".
  if (!zero && (s.exponent - 1 < -4 || s.exponent - 1 >= 16)) {
    std::string out = s.negative ? "-" : "";
    out += s.digits.substr(0, 1);
    if (s.digits.size() > 1) {
      out += '.';
      out += s.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(s.exponent - 1);
    return out;
  }
  return plain(s, true);
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  int32_t i = 0;
  const int32_t len = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < len) {
    int32_t start = i;
    UChar32 cp;
    // Moves i past the character, or past malformed input with cp negative, so the loop advances
    // either way.
    U8_NEXT(bytes, i, len, cp);
    if (cp < 0) {  // a malformed byte shows as the replacement character
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (cp) {
      // `continue` here goes on with the while loop and skips the printing test below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    // A combining mark at the start would attach to the opening quote, so it is escaped there;
    // later ones follow their base character.
    const bool leading_extender = start == 0 && u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
    if (!prints(cp) || leading_extender) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

DebugStruct& DebugStruct::field(std::string_view name, std::string_view debug_value) {
  // The first field also opens the brace, which is why a struct without fields stays a bare name.
  out_ += has_fields_ ? ", " : " { ";
  out_ += name;
  out_ += ": ";
  out_ += debug_value;
  has_fields_ = true;
  return *this;
}

std::string DebugStruct::finish() {
  if (has_fields_) out_ += " }";
  // Moves the text out, so the builder is spent after this call.
  return std::move(out_);
}

DebugTuple& DebugTuple::field(std::string_view debug_value) {
  out_ += has_fields_ ? ", " : "(";
  out_ += debug_value;
  has_fields_ = true;
  return *this;
}

std::string DebugTuple::finish() {
  if (has_fields_) out_ += ")";
  return std::move(out_);
}

std::string debug_option(const std::optional<std::string>& debug_value) {
  return debug_value ? "Some(" + *debug_value + ")" : "None";
}

std::string debug_list(const std::vector<std::string>& debug_values) {
  std::string out = "[";
  for (size_t i = 0; i < debug_values.size(); ++i) {
    if (i) out += ", ";
    out += debug_values[i];
  }
  out += "]";
  return out;
}

std::string display_f64(double value) { return display_float(value); }
// Kept apart from the double form, as widening 0.1f first would show 0.10000000149011612.
std::string display_f32(float value) { return display_float(value); }
std::string debug_f64(double value) { return debug_float(value); }
std::string debug_f32(float value) { return debug_float(value); }

}  // namespace quelto::common
