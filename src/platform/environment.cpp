/*
 * Copies the value out of getenv's storage, so later changes to the environment leave the result
 * alone.
 */
#include "src/platform/environment.h"

#include <cstdlib>

namespace quelto::platform {

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace quelto::platform
