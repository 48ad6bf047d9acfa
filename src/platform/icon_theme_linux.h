// Finding an icon file by name in the desktop's icon themes, by the XDG
// icon theme rules: the chosen theme, then the themes it inherits, then
// "hicolor", then the bare icon folders; within a theme, a folder whose
// size fits wins, otherwise the folder closest in size. PNG, SVG and XPM
// files count. Folder listings are read once per object, so one object
// serves a whole application list quickly.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/known_folders.h"

namespace quelto::platform {

class IconTheme {
 public:
  // `base_dirs`: the folders that hold themes, most important first.
  IconTheme(std::vector<std::filesystem::path> base_dirs, std::string theme);

  // The file of the icon `name` for `size` pixels; nothing when no theme has
  // it. A name that is an absolute path is that file, when it exists.
  std::optional<std::filesystem::path> lookup(std::string_view name, int size) const;

 private:
  struct SubDir {
    std::string path;
    int size = 0, min_size = 0, max_size = 0, threshold = 2;
    std::string type = "Threshold";
  };
  struct Theme {
    std::vector<SubDir> dirs;
    std::vector<std::string> parents;
  };

  const Theme* theme(const std::string& name) const;
  std::optional<std::filesystem::path> find_in(const std::string& theme_name, std::string_view icon, int size,
                                               std::set<std::string>& visited) const;
  std::optional<std::filesystem::path> lookup_in(const std::string& theme_name, const Theme& theme,
                                                 std::string_view icon, int size) const;
  std::optional<std::filesystem::path> existing(const std::filesystem::path& dir, std::string_view icon) const;

  std::vector<std::filesystem::path> base_dirs_;
  std::string theme_;
  mutable std::map<std::string, std::optional<Theme>> themes_;
  mutable std::map<std::filesystem::path, std::set<std::string>> listings_;
};

// The folders that hold icon themes and loose icons: ~/.icons, each data
// folder's "icons", then each data folder's "pixmaps" (/usr/share/pixmaps).
std::vector<std::filesystem::path> icon_base_dirs(const KnownFolders& folders);

// The icon theme the user chose for the toolkit (gtk-3.0/settings.ini),
// else the toolkit's default, "Adwaita".
std::string chosen_icon_theme(const KnownFolders& folders);

}  // namespace quelto::platform
