#include "src/files/file_utils.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quelto::files {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string app_data_dir() {
  if (std::string dir = env("QUELTO_DATA_DIR"); !dir.empty()) return dir;
  // Relative XDG values are invalid and must be ignored.
  if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg + "/quelto";
  if (std::string home = env("HOME"); !home.empty() && home.front() == '/') return home + "/.local/share/quelto";
  throw std::runtime_error("no per-user data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
}

}  // namespace quelto::files
