// Reading environment variables through a function, so that the platform
// classes that depend on them can be given a fixed environment in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quelto::platform {

// A variable's value; nothing when it is unset or empty.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

}  // namespace quelto::platform
