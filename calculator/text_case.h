// Case mapping of the calculator's texts: full Unicode lower- and
// upper-casing, independent of the machine's locale ("İ" lower-cases to
// "i" and a combining dot, "ß" upper-cases to "SS").
#pragma once

#include <string>
#include <string_view>

namespace tallivore {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Both texts lower-cased, then compared byte for byte.
bool equals_ignore_case(std::string_view a, std::string_view b);

}  // namespace tallivore
