/*
 * Resolves icon names to files by walking theme indexes and folder listings, both cached on first
 * use. A lookup goes through find_in, which loads a theme, searches its folders with lookup_in and
 * then recurses into the parents. Loose files in the base folders come last. The caches also
 * remember misses and are never refreshed, so icons installed later need a new object. Even const
 * lookups write to them without a lock, so threads must not share an object unguarded.
 */
#include "src/platform/icon_theme_linux.h"

#include <charconv>
#include <climits>
#include <cstdlib>

#include "src/platform/file_replace.h"
#include "src/platform/key_file.h"
#include "src/platform/split.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtensions[] = {".png", ".svg", ".xpm"};

// The whole value must be a number that fits an int: "48" gives 48, while "48px", an empty value
// or an overflow gives the fallback.
int read_int(const KeyFileGroup& group, std::string_view key, int fallback) {
  const auto value = group.get(key);
  if (!value) return fallback;
  int number = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
  return ec == std::errc() && end == value->data() + value->size() ? number : fallback;
}

}  // namespace

IconTheme::IconTheme(std::vector<fs::path> base_dirs, std::string theme)
    : base_dirs_(std::move(base_dirs)), theme_(std::move(theme)) {}

const IconTheme::Theme* IconTheme::theme(const std::string& name) const {
  // The empty entry is made before anything is read, so a theme that is not found stays cached as
  // empty and the disk is not searched for it again.
  auto [it, inserted] = themes_.try_emplace(name);
  if (!inserted) return it->second ? &*it->second : nullptr;
  for (const fs::path& base : base_dirs_) {
    auto text = read_whole_file(base / name / "index.theme");
    if (!text) continue;
    const std::vector<KeyFileGroup> groups = parse_key_file(*text);
    const KeyFileGroup* index = find_group(groups, "Icon Theme");
    // The first base folder with a usable index defines the theme; indexes of the same name
    // further down are not merged in. The icon files themselves are still sought under every base
    // folder by lookup_in.
    if (!index) continue;
    Theme theme;
    theme.parents = split_nonempty(index->get("Inherits").value_or(""), ',');
    for (const std::string& dir : split_nonempty(index->get("Directories").value_or(""), ',')) {
      const KeyFileGroup* group = find_group(groups, dir);
      // Folders drawn for another display scale are left out, as are listed folders without a
      // group of their own.
      if (!group || read_int(*group, "Scale", 1) != 1) continue;
      SubDir sub;
      sub.path = dir;
      sub.size = read_int(*group, "Size", 0);
      // Size is read first because it is the default for both limits: a folder with only Size=48
      // gets the range 48 to 48.
      sub.min_size = read_int(*group, "MinSize", sub.size);
      sub.max_size = read_int(*group, "MaxSize", sub.size);
      sub.threshold = read_int(*group, "Threshold", 2);
      sub.type = group->get("Type").value_or("Threshold");
      theme.dirs.push_back(std::move(sub));
    }
    it->second = std::move(theme);
    // Map nodes do not move, so this pointer stays valid while find_in loads parent themes into
    // the same map.
    return &*it->second;
  }
  return nullptr;
}

std::optional<fs::path> IconTheme::existing(const fs::path& dir, std::string_view icon) const {
  auto [it, inserted] = listings_.try_emplace(dir);
  // A folder that is missing or cannot be read leaves an empty listing, which is cached like any
  // other and saves further disk access.
  if (inserted) {
    std::error_code ec;
    for (fs::directory_iterator entries(dir, ec), end; !ec && entries != end; entries.increment(ec))
      it->second.insert(entries->path().filename().string());
  }
  // The order of the extensions is a preference: with both a PNG and an SVG in one folder, the PNG
  // is returned.
  for (const std::string_view extension : kExtensions) {
    const std::string file = std::string(icon) + std::string(extension);
    if (it->second.contains(file)) return dir / file;
  }
  return std::nullopt;
}

std::optional<fs::path> IconTheme::lookup_in(const std::string& theme_name, const Theme& theme, std::string_view icon,
                                             int size) const {
  // Any type other than Fixed or Scalable is treated as Threshold: size 48 with threshold 2
  // accepts 46 to 50.
  const auto matches = [size](const SubDir& d) {
    if (d.type == "Fixed") return d.size == size;
    if (d.type == "Scalable") return d.min_size <= size && size <= d.max_size;
    return d.size - d.threshold <= size && size <= d.size + d.threshold;
  };
  // Counts the pixels between the wanted size and the nearest size the folder accepts. For 64
  // wanted, a Threshold folder of 48 with threshold 2 ends at 50 and is 14 away; a Fixed folder of
  // 48 is 16 away.
  const auto distance = [size](const SubDir& d) {
    if (d.type == "Fixed") return std::abs(d.size - size);
    const int low = d.type == "Scalable" ? d.min_size : d.size - d.threshold;
    const int high = d.type == "Scalable" ? d.max_size : d.size + d.threshold;
    if (size < low) return low - size;
    if (size > high) return size - high;
    return 0;
  };
  std::optional<fs::path> closest;
  int closest_distance = INT_MAX;
  for (const SubDir& dir : theme.dirs) {
    for (const fs::path& base : base_dirs_) {
      auto file = existing(base / theme_name / dir.path, icon);
      if (!file) continue;
      if (matches(dir)) return file;
      // The strict comparison keeps the earlier folder on a tie, so index order, then base folder
      // order, decides.
      if (distance(dir) < closest_distance) {
        closest = file;
        closest_distance = distance(dir);
      }
    }
  }
  return closest;
}

std::optional<fs::path> IconTheme::find_in(const std::string& theme_name, std::string_view icon, int size,
                                           std::set<std::string>& visited) const {
  // Themes can inherit each other in a circle; a name already visited ends the branch. Parents are
  // searched depth first, each with its own ancestors before the next parent.
  if (!visited.insert(theme_name).second) return std::nullopt;
  const Theme* found = theme(theme_name);
  if (!found) return std::nullopt;
  if (auto file = lookup_in(theme_name, *found, icon, size)) return file;
  for (const std::string& parent : found->parents)
    if (auto file = find_in(parent, icon, size, visited)) return file;
  return std::nullopt;
}

std::optional<fs::path> IconTheme::lookup(std::string_view name, int size) const {
  if (name.empty()) return std::nullopt;
  if (name.front() == '/') {
    std::error_code ec;
    return fs::is_regular_file(fs::path(name), ec) ? std::optional(fs::path(name)) : std::nullopt;
  }
  // Listings hold bare file names, so a relative path could not match one.
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  // Many entries name the file rather than the icon.
  for (const std::string_view extension : kExtensions)
    if (name.size() > extension.size() && name.ends_with(extension)) {
      name.remove_suffix(extension.size());
      break;
    }
  // Shared by both searches, so "hicolor" is not searched again when the chosen theme already
  // inherits it.
  std::set<std::string> visited;
  if (auto file = find_in(theme_, name, size, visited)) return file;
  if (auto file = find_in("hicolor", name, size, visited)) return file;
  for (const fs::path& base : base_dirs_)
    if (auto file = existing(base, name)) return file;
  return std::nullopt;
}

std::vector<fs::path> icon_base_dirs(const KnownFolders& folders) {
  std::vector<fs::path> dirs;
  if (auto home = folders.home()) dirs.push_back(*home / ".icons");
  const std::vector<fs::path> data_dirs = folders.data_dirs();
  // All "icons" folders go before the first "pixmaps" folder, so even a system theme folder
  // outranks the user's own pixmaps.
  for (const fs::path& data : data_dirs) dirs.push_back(data / "icons");
  for (const fs::path& data : data_dirs) dirs.push_back(data / "pixmaps");
  return dirs;
}

std::string chosen_icon_theme(const KnownFolders& folders) {
  if (auto config = folders.roaming_app_data()) {
    if (auto text = read_whole_file(*config / "gtk-3.0" / "settings.ini")) {
      const std::vector<KeyFileGroup> groups = parse_key_file(*text);
      if (const KeyFileGroup* settings = find_group(groups, "Settings"))
        if (auto theme = settings->get("gtk-icon-theme-name"); theme && !theme->empty()) return *theme;
    }
  }
  return "Adwaita";
}

}  // namespace quelto::platform
