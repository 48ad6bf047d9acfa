// Known folders on Linux: the XDG base directories ($XDG_CONFIG_HOME,
// $XDG_DATA_HOME, $XDG_DATA_DIRS with their defaults under $HOME and
// /usr/local/share:/usr/share). Relative paths in the variables are ignored,
// as the XDG rules say. The program's data folder is the file indexer's
// (`files::app_data_dir`).
#pragma once

#include <optional>

#include "src/platform/environment.h"
#include "src/platform/known_folders.h"

namespace quelto::platform {

class XdgKnownFolders final : public KnownFolders {
 public:
  // `getenv` defaults to the process environment. `program_data` overrides
  // the program's data folder when given.
  explicit XdgKnownFolders(Environment getenv = {}, std::optional<std::filesystem::path> program_data = {});

  std::optional<std::filesystem::path> home() const override;
  std::optional<std::filesystem::path> roaming_app_data() const override;
  std::optional<std::filesystem::path> program_data() const override;
  std::optional<std::filesystem::path> autostart() const override;
  std::vector<std::filesystem::path> data_dirs() const override;

 private:
  // An absolute path from `variable`, else `fallback` under the home folder.
  std::optional<std::filesystem::path> base_dir(const char* variable, const char* fallback) const;

  Environment getenv_;
  std::optional<std::filesystem::path> program_data_;
};

}  // namespace quelto::platform
