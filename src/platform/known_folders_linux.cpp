/*
 * Works out the user's folders from environment variables, falling back to fixed places below the
 * home folder. The settings, autostart and user data folders go through base_dir, which needs home
 * only when the variable gives no absolute path. Folders that cannot be determined come back as
 * nothing, and nothing is checked on disk here.
 */
#include "src/platform/known_folders_linux.h"

#include <stdexcept>

#include "src/files/file_utils.h"
#include "src/platform/split.h"

namespace quelto::platform {

namespace fs = std::filesystem;

XdgKnownFolders::XdgKnownFolders(Environment getenv, std::optional<fs::path> program_data)
    : getenv_(getenv ? std::move(getenv) : Environment(process_environment)), program_data_(std::move(program_data)) {}

std::optional<fs::path> XdgKnownFolders::home() const {
  auto home = getenv_("HOME");
  // An empty or relative HOME counts as unset, so results never depend on the working directory.
  if (!home || !fs::path(*home).is_absolute()) return std::nullopt;
  return fs::path(*home);
}

std::optional<fs::path> XdgKnownFolders::base_dir(const char* variable, const char* fallback) const {
  // A relative value is ignored: with XDG_CONFIG_HOME=conf and HOME=/home/u the result is
  // /home/u/.config.
  if (auto set = getenv_(variable); set && fs::path(*set).is_absolute()) return fs::path(*set);
  auto home_dir = home();
  if (!home_dir) return std::nullopt;
  return *home_dir / fallback;
}

std::optional<fs::path> XdgKnownFolders::roaming_app_data() const { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> XdgKnownFolders::program_data() const {
  // A folder given to the constructor wins; otherwise an exception from the lookup becomes "no
  // folder" for the caller.
  if (program_data_) return program_data_;
  try {
    return fs::path(files::app_data_dir());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<fs::path> XdgKnownFolders::autostart() const {
  auto config = roaming_app_data();
  if (!config) return std::nullopt;
  return *config / "autostart";
}

std::vector<fs::path> XdgKnownFolders::data_dirs() const {
  std::vector<fs::path> dirs;
  // The user's folder goes first because readers let earlier folders win. Without it the system
  // folders are still returned.
  if (auto user = base_dir("XDG_DATA_HOME", ".local/share")) dirs.push_back(*user);
  for (const std::string& dir : split_nonempty(getenv_("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share"), ':'))
    if (fs::path(dir).is_absolute()) dirs.emplace_back(dir);
  return dirs;
}

const KnownFolders& system_known_folders() {
  // Never destroyed: threads nobody joins may use it while the process exits.
  static const XdgKnownFolders* folders = new XdgKnownFolders;
  return *folders;
}

}  // namespace quelto::platform
