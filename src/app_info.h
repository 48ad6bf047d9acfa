// The program's identity: its name and version.
#pragma once

#include <string_view>

namespace quelto {

std::string_view app_name();
std::string_view app_version();

}  // namespace quelto
