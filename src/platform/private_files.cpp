#include "src/platform/private_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace quelto::platform {

std::error_code create_private_folders(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || std::filesystem::is_directory(path, ec)) return {};
  const std::filesystem::path parent = path.parent_path();
  if (parent != path)
    if (std::error_code up = create_private_folders(parent)) return up;
  if (::mkdir(path.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST) {
    if (std::filesystem::is_directory(path, ec)) return {};
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {errno, std::generic_category()};
}

}  // namespace quelto::platform
