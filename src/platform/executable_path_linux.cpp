/*
 * Resolves the kernel's /proc/self/exe link in a function-local static, which the language
 * initialises once even when threads race, and hands each caller a copy.
 */
#include <filesystem>
#include <system_error>

#include "src/platform/executable_path.h"

namespace quelto::platform {

std::expected<std::string, common::IoError> current_executable_path() {
  static const std::expected<std::string, common::IoError> resolved = []() -> std::expected<std::string, common::IoError> {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", ec);
    // A failure is kept too: later calls return the same error without trying again.
    if (ec) return std::unexpected(common::IoError::from_errno(ec.value()));
    return path.string();
  }();
  return resolved;
}

}  // namespace quelto::platform
