/*
 * Derives the new name by appending a suffix to the folder's text and trying numbered variants
 * until one is free. Nothing is created, so the name is not reserved.
 */
#include "src/files/aside_name.h"

#include <chrono>
#include <string>
#include <system_error>

namespace quelto::files {

std::filesystem::path aside_name_for(const std::filesystem::path& folder) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string base = folder.string() + ".unreadable-" + std::to_string(seconds);
  std::filesystem::path candidate = base;
  std::error_code ec;
  // `symlink_status` does not follow links, so even a dangling link counts as taken. The second
  // try ends in "-2", the third in "-3".
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n)
    candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace quelto::files
