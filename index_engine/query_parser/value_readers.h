// Readers of the typed values a user writes in a query: decimal integers,
// floating-point numbers, RFC 3339 date-times, Base64 bytes and facet
// paths. Each gives the value or the reason the text is not one; none
// accepts anything around the value (no blanks, no trailing text).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "index_engine/schema/date_time.h"
#include "index_engine/schema/facet.h"

namespace korvane {

// The reasons of the integer reader.
inline constexpr std::string_view kIntegerEmpty = "cannot parse integer from empty text";
inline constexpr std::string_view kIntegerInvalidDigit = "invalid digit found in text";
inline constexpr std::string_view kIntegerTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kIntegerTooSmall = "number too small to fit in target type";
// The reasons of the float reader.
inline constexpr std::string_view kFloatEmpty = "cannot parse float from empty text";
inline constexpr std::string_view kFloatInvalid = "invalid float literal";

// An optional "+", then one or more decimal digits.
std::expected<uint64_t, std::string> read_u64(std::string_view text);
// An optional "+" or "-", then one or more decimal digits.
std::expected<int64_t, std::string> read_i64(std::string_view text);
// An optional sign, then digits with an optional fraction and an optional
// exponent, or "inf", "infinity" or "nan" in any letter case. The nearest
// double is taken: beyond the largest finite value that is infinity,
// below the smallest subnormal zero.
std::expected<double, std::string> read_f64(std::string_view text);
// An RFC 3339 date-time with "Z" or a numeric offset, as its UTC instant.
std::expected<DateTime, std::string> read_date(std::string_view text);
// Padded Base64 in the standard alphabet.
std::expected<std::vector<uint8_t>, std::string> read_bytes(std::string_view text);
// A facet path text such as "/a/b".
std::expected<Facet, std::string> read_facet(std::string_view text);

}  // namespace korvane
