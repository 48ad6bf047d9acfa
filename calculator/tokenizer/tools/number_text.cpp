/*
 * Reads numbers from text with std::from_chars, which ignores the locale, and accepts a text only
 * when all of it is used up. The engine's separators are first rewritten to plain notation, then
 * read_decimal checks the shape before the conversion. Failure is an empty result, never a partial
 * number.
 */
#include "calculator/tokenizer/tools/number_text.h"

#include <charconv>
#include <string>

#include "calculator/tallivore.h"

namespace tallivore {
namespace {

std::optional<double> read_whole(std::string_view text, std::chars_format format) {
  // from_chars does not accept a leading '+', so one is taken off here.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
  // Trailing characters ("12a") and values out of a double's range ("1e999") give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty mark would be found at the same spot again and again, and the loop would not end.
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// The characters are checked by hand because from_chars would also take "inf" and "nan". A point
// passes only if no other follows, and at least one digit is needed, so "1.2.3" and "-." fail.
std::optional<double> read_decimal(std::string_view text) {
  size_t at = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
  size_t digits = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '.' || text.find('.', at + 1) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  return read_whole(text, std::chars_format::fixed);
}

std::optional<double> read_float(std::string_view text) { return read_whole(text, std::chars_format::general); }

std::optional<double> read_numeric_text(const CalcEngine& engine, std::string_view text) {
  std::string plain(text);
  // Group marks must go first. With "." and "," the other order would make "1.000,5" into
  // "1.000.5" and then 10005.
  replace_all(plain, engine.thousand_separator, "");
  replace_all(plain, engine.decimal_separator, ".");
  return read_decimal(plain);
}

// Case matters except for k: "m" and "g" give 1.
double notation_factor(std::string_view notation) {
  if (notation.size() != 1) return 1;
  switch (notation[0]) {
    case 'k':
    case 'K':
      return 1e3;
    case 'M':
      return 1e6;
    case 'G':
      return 1e9;
    case 'T':
      return 1e12;
    case 'P':
      return 1e15;
    case 'Z':
      return 1e18;
    case 'Y':
      return 1e21;
    default:
      return 1;
  }
}

std::optional<uint64_t> read_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> read_integer_in_base(std::string_view digits, int base) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars takes a minus for signed types, so it is refused here. Prefixes are not understood:
  // "ff" in base 16 is 255, "0xff" gives nothing.
  if (digits.empty() || digits.starts_with('-') || error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

}  // namespace tallivore
