#include "calculator/formatter/format_number.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/debug_text.h"

namespace tallivore {
namespace {

constexpr uint8_t kMaxDigits = 9;  // the scale 10^digits must fit 32 bits

std::string fixed_text(double magnitude, uint8_t digits) { return fmt::format("{:.{}f}", magnitude, digits); }

// The integer digits with `thousands` before every group of three counted
// from the right.
std::string grouped(std::string_view integer_digits, std::string_view thousands) {
  std::string out;
  const size_t n = integer_digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += thousands;
    out += integer_digits[i];
  }
  return out;
}

}  // namespace

std::string format_number(double x, std::string_view thousands, std::string_view decimal, uint8_t digits,
                          bool remove_fract_if_zero, bool use_fract_rounding) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  digits = std::min(digits, kMaxDigits);
  double scale = 1;
  for (uint8_t i = 0; i < digits; ++i) scale *= 10;
  // From 2^53 on, a float has no fraction left to round at this scale, and
  // scaling back would only add binary noise to the integer digits.
  double rounded = std::fabs(x) * scale >= 9007199254740992.0 ? x : std::round(x * scale) / scale;
  if (!std::isfinite(rounded)) rounded = 0;

  const double magnitude = std::fabs(rounded);
  const double whole = std::trunc(magnitude);
  const std::string integer_text = quelto::common::display_f64(whole);
  const size_t n = integer_text.size();
  std::string number_text = use_fract_rounding ? fixed_text(std::fabs(x), digits)
                                               : quelto::common::display_f64(std::fabs(x));
  // The rounded value carried into a new integer digit that the unrounded
  // text lacks (9.999 to 2 digits without fraction rounding): the rounded
  // value's own text keeps digits and count in step.
  if (number_text.substr(0, number_text.find('.')) != integer_text) number_text = fixed_text(magnitude, digits);

  std::string out = x < 0 ? "-" : "";
  out += grouped(std::string_view(number_text).substr(0, n), thousands);
  const bool fraction_is_zero = magnitude - whole == 0;
  if (!(remove_fract_if_zero && fraction_is_zero) && number_text.size() > n) {
    out += decimal;
    out += number_text.substr(n + 1);
  }
  return out;
}

}  // namespace tallivore
