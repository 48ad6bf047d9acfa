// The per-user and system folders the platform layer reads and writes, as
// the desktop names them. Each is worked out again on every call, so a
// change of the environment is seen; nothing is created here.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace quelto::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The user's home folder.
  virtual std::optional<std::filesystem::path> home() const = 0;
  // Where programs keep the user's settings (Windows: the roaming
  // application-data folder).
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
  // The program's own per-user data folder.
  virtual std::optional<std::filesystem::path> program_data() const = 0;
  // Where the desktop finds the programs to start at sign-in.
  virtual std::optional<std::filesystem::path> autostart() const = 0;
  // The data folders that hold applications and icons, most important
  // first: the user's own, then the system's.
  virtual std::vector<std::filesystem::path> data_dirs() const = 0;
};

// The running user's folders.
const KnownFolders& system_known_folders();

}  // namespace quelto::platform
