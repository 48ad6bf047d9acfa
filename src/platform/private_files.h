// Where the program keeps what may be private (logs, crash reports, the
// registry file, the page's store): folders that only the user can enter and
// files that only the user can read. Folders that exist already keep their
// mode; the user may have chosen it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace quelto::platform {

inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `path` and every missing folder above it, each with
// `kPrivateFolderMode`. An existing folder is success.
std::error_code create_private_folders(const std::filesystem::path& path);

}  // namespace quelto::platform
