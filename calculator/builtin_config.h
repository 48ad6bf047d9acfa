// The built-in calculator configuration: the document every engine is built
// from, carried inside the program as UTF-8 JSON text.
#pragma once

#include <string_view>

namespace tallivore {

std::string_view builtin_config_text();

}  // namespace tallivore
