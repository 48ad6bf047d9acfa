// The text of a decimal number as the calculator shows it: digits grouped
// by threes with the digit-group mark, a decimal mark, a fixed number of
// fraction digits that may be rounded, and a fraction that may be left out
// when it is zero. Every item that prints a number goes through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallivore {

// `digits` counts up to 9; larger counts print 9 digits. A value that is not
// finite prints as "inf", "-inf" or "NaN", as token values show them.
std::string format_number(double x, std::string_view thousands, std::string_view decimal, uint8_t digits,
                          bool remove_fract_if_zero, bool use_fract_rounding);

}  // namespace tallivore
