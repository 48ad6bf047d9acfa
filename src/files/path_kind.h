// Whether a changed path is a folder, as the producers of index changes ask
// it: links are followed, and a path that is gone or unreadable is a file.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace quelto::files {

inline bool is_folder(std::string_view path) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(path), error);
}

}  // namespace quelto::files
