// Reading numbers out of token text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallivore {

class CalcEngine;

// A float written in plain decimal notation: optional sign, digits,
// optional fraction ("-3", "+2.5", "10.", ".5").
std::optional<double> read_decimal(std::string_view text);

// A float as a program writes it: decimal notation, an exponent, or inf and
// nan ("2.5", "1e3").
std::optional<double> read_float(std::string_view text);

// Number text written with the engine's marks: the digit-group mark is
// removed, the decimal mark becomes ".", and the rest is read as decimal
// notation ("1.000,5" is 1000.5 with the marks "." and ",").
std::optional<double> read_numeric_text(const CalcEngine& engine, std::string_view text);

// The scale a notation letter gives a number: k and K a thousand, M a
// million, G, T, P, Z and Y the next powers of a thousand up to 10^21 (Z is
// 10^18, Y 10^21). Any other text, longer ones included, gives 1.
double notation_factor(std::string_view notation);

// An unsigned decimal integer, a leading "+" allowed.
std::optional<uint64_t> read_unsigned(std::string_view text);

// Digits in base 2, 8 or 16 as a signed 64-bit integer; none when they do
// not fit.
std::optional<int64_t> read_integer_in_base(std::string_view digits, int base);

}  // namespace tallivore
