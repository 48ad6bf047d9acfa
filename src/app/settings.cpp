#include "src/app/settings.h"

#include <cstdlib>

namespace quelto::app::settings {

std::optional<std::string> get(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace quelto::app::settings
