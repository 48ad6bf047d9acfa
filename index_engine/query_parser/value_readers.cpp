#include "index_engine/query_parser/value_readers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/base64.h"
#include "index_engine/indexer/rfc3339.h"

namespace korvane {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The magnitude of a decimal digit string, added up with a limit: the
// digits after the optional sign must all be digits and there must be one.
struct Magnitude {
  uint64_t value = 0;
  bool overflow = false;
};

std::expected<Magnitude, std::string> read_magnitude(std::string_view digits, uint64_t limit) {
  if (digits.empty()) return std::unexpected(std::string(kIntegerInvalidDigit));
  Magnitude magnitude;
  for (const char c : digits) {
    if (!is_digit(c)) return std::unexpected(std::string(kIntegerInvalidDigit));
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude.overflow) continue;
    if (magnitude.value > (limit - digit) / 10) {
      magnitude.overflow = true;
    } else {
      magnitude.value = magnitude.value * 10 + digit;
    }
  }
  return magnitude;
}

// The shape of a decimal float text, checked before the conversion so that
// nothing the conversion would also take ("nan(x)", hexadecimal) slips in.
// Also whether the number is at least 1 in magnitude, which decides between
// infinity and zero when it is out of range.
struct DecimalShape {
  bool valid = false;
  bool large = false;
};

DecimalShape decimal_shape(std::string_view text) {
  size_t pos = 0;
  // Digits before the point from the first non-zero one on; zeros after the
  // point before its first non-zero digit.
  int64_t significant_whole = 0;
  int64_t fraction_zeros = 0;
  bool fraction_nonzero = false;
  size_t digits = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos, ++digits) {
    if (text[pos] != '0' || significant_whole > 0) ++significant_whole;
  }
  if (pos < text.size() && text[pos] == '.') {
    for (++pos; pos < text.size() && is_digit(text[pos]); ++pos, ++digits) {
      if (text[pos] != '0') fraction_nonzero = true;
      if (!fraction_nonzero) ++fraction_zeros;
    }
  }
  if (digits == 0) return {};
  int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negative = text[pos] == '-';
      ++pos;
    }
    const size_t start = pos;
    // Far beyond any double's exponent, and far from overflowing.
    constexpr int64_t kCap = int64_t{1} << 40;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
      if (exponent < kCap) exponent = exponent * 10 + (text[pos] - '0');
    }
    if (pos == start) return {};
    if (negative) exponent = -exponent;
  }
  if (pos != text.size()) return {};
  // The decimal exponent of the leading non-zero digit.
  const int64_t leading = significant_whole > 0 ? significant_whole - 1 : -fraction_zeros - 1;
  return {true, leading + exponent >= 0};
}

}  // namespace

std::expected<uint64_t, std::string> read_u64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kIntegerEmpty));
  if (text.front() == '+') text.remove_prefix(1);
  auto magnitude = read_magnitude(text, std::numeric_limits<uint64_t>::max());
  if (!magnitude) return std::unexpected(std::move(magnitude.error()));
  if (magnitude->overflow) return std::unexpected(std::string(kIntegerTooLarge));
  return magnitude->value;
}

std::expected<int64_t, std::string> read_i64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kIntegerEmpty));
  const bool negative = text.front() == '-';
  if (text.front() == '+' || negative) text.remove_prefix(1);
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  auto magnitude = read_magnitude(text, limit);
  if (!magnitude) return std::unexpected(std::move(magnitude.error()));
  if (magnitude->overflow) return std::unexpected(std::string(negative ? kIntegerTooSmall : kIntegerTooLarge));
  if (!negative) return static_cast<int64_t>(magnitude->value);
  // -2^63 has no positive counterpart: negate in unsigned arithmetic.
  return static_cast<int64_t>(~magnitude->value + 1);
}

std::expected<double, std::string> read_f64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kFloatEmpty));
  const bool negative = text.front() == '-';
  std::string_view body = text;
  if (body.front() == '+' || negative) body.remove_prefix(1);
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  const DecimalShape shape = decimal_shape(body);
  if (!shape.valid) return std::unexpected(std::string(kFloatInvalid));
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = shape.large ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::unexpected(std::string(kFloatInvalid));
  }
  return sign * value;
}

std::expected<DateTime, std::string> read_date(std::string_view text) {
  if (auto date = parse_rfc3339(text)) return *date;
  return std::unexpected("not an RFC 3339 date-time: " + std::string(text));
}

std::expected<std::vector<uint8_t>, std::string> read_bytes(std::string_view text) {
  if (auto bytes = quelto::common::base64_decode(text)) return std::move(*bytes);
  return std::unexpected("not padded standard Base64: " + std::string(text));
}

std::expected<Facet, std::string> read_facet(std::string_view text) {
  auto facet = Facet::from_text(text);
  if (!facet) return std::unexpected(facet.error().display());
  return std::move(*facet);
}

}  // namespace korvane
