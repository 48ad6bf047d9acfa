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

// For a folder that other code fills with modes of its own choosing (the web
// engine's processes create folders 0755 and files 0644): whatever is in it
// now becomes private, and every folder in it gets a default access list
// that keeps what is created there later private too, whichever process
// creates it and whatever its umask (the process-wide umask stays as it is,
// for the programs the launcher starts). Where the file system has no
// access lists, only what is there now is made private. Links are not
// followed. Creates `path` when missing.
std::error_code keep_tree_private(const std::filesystem::path& path);

}  // namespace quelto::platform
