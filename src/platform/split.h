// Splitting the list-valued texts of the system (PATH, XDG_DATA_DIRS,
// theme indexes, /proc lines) into their items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelto::platform {

// The parts of `text` between `separator`s, empty parts left out.
std::vector<std::string> split_nonempty(std::string_view text, char separator);

}  // namespace quelto::platform
