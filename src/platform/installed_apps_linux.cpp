/*
 * Builds the application list from desktop entry files and starts applications through gio. Both
 * list and launch read the entries afresh, so they see what is installed at that moment. Listing
 * then filters by menu rules, sorts and paints the icons; launching finds the entry by id and
 * passes its file on. The folders and the launcher are held by reference and must outlive the
 * object.
 */
#include "src/platform/installed_apps_linux.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "common/log.h"
#include "src/platform/file_replace.h"
#include "src/platform/icon_png.h"
#include "src/platform/icon_theme_linux.h"
#include "src/platform/split.h"
#include "src/platform/utf16.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstalledAppsLinuxLog = "app::platform::installed_apps";
constexpr std::string_view kGenericIcon = "application-x-executable";

// Folders below the root become part of the id: "kde/foo.desktop" turns into "kde-foo.desktop".
std::string desktop_file_id(const fs::path& root, const fs::path& file) {
  std::string id = file.lexically_relative(root).generic_string();
  std::replace(id.begin(), id.end(), '/', '-');
  return id;
}

// Icons in list order, the generic one drawn at most once.
class IconPainter {
 public:
  explicit IconPainter(const KnownFolders& folders)
      : theme_(icon_base_dirs(folders), chosen_icon_theme(folders)) {}

  std::vector<uint8_t> paint(const std::string& name) {
    if (auto drawn = draw(name)) return std::move(*drawn);
    // The result is kept even when it is the blank square, so a theme without the generic icon is
    // not searched again for each application.
    if (!generic_) generic_ = draw(std::string(kGenericIcon)).value_or(blank_icon_png());
    return *generic_;
  }

 private:
  std::optional<std::vector<uint8_t>> draw(const std::string& name) {
    auto file = theme_.lookup(name, kIconSize);
    if (!file) return std::nullopt;
    auto png = icon_png(*file);
    // A file that cannot be decoded counts as no icon, so one broken image costs a warning and not
    // the whole list.
    if (!png) {
      log::warn(kInstalledAppsLinuxLog, "the icon {} cannot be drawn: {}", file->string(), png.error());
      return std::nullopt;
    }
    return std::move(*png);
  }

  IconTheme theme_;
  std::optional<std::vector<uint8_t>> generic_;
};

}  // namespace

// Folder order sets priority, since the first entry stored for an id blocks later ones. Hidden
// entries are returned too: they have to block the system's entry, and callers filter them out.
std::vector<DesktopApp> read_desktop_apps(const std::vector<fs::path>& data_dirs,
                                          const std::vector<std::string>& locales) {
  std::vector<DesktopApp> apps;
  std::set<std::string> seen;
  for (const fs::path& data : data_dirs) {
    const fs::path root = data / "applications";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      const fs::path& file = it->path();
      if (file.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      const std::string id = desktop_file_id(root, file);
      if (seen.contains(id)) continue;
      auto text = read_whole_file(file);
      if (!text) continue;
      auto entry = parse_desktop_entry(*text, locales);
      if (!entry) continue;
      // The id is taken only after the entry has parsed, so a file that cannot be read or parsed
      // leaves it open to a later folder.
      seen.insert(id);
      apps.push_back({id, file, std::move(*entry)});
    }
  }
  return apps;
}

DesktopApps::DesktopApps(const KnownFolders& folders, ProcessLauncher& launcher, Environment getenv)
    : folders_(folders), launcher_(launcher), getenv_(getenv ? std::move(getenv) : Environment(process_environment)) {}

std::vector<std::string> DesktopApps::locales() const {
  // The first variable that is set decides alone; LANG is not consulted when LC_ALL is present.
  // With none set, the list of locales is empty.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto locale = getenv_(variable)) return locale_variants(*locale);
  return {};
}

MenuContext DesktopApps::menu_context() const {
  // The variable can name several desktops: "ubuntu:GNOME" gives two.
  return {.current_desktops = split_nonempty(getenv_("XDG_CURRENT_DESKTOP").value_or(""), ':'),
          .search_path = getenv_("PATH").value_or("/usr/local/bin:/usr/bin:/bin")};
}

std::expected<std::vector<InstalledApp>, std::string> DesktopApps::list() {
  std::vector<DesktopApp> apps = read_desktop_apps(folders_.data_dirs(), locales());
  const MenuContext context = menu_context();
  // Filtering comes before painting, so no icon is drawn for an entry that is not listed.
  std::erase_if(apps, [&](const DesktopApp& app) { return !shown_in_menus(app.entry, context); });
  std::sort(apps.begin(), apps.end(), [](const DesktopApp& a, const DesktopApp& b) {
    const std::string x = fold_case(a.entry.name), y = fold_case(b.entry.name);
    // Names that differ only in case compare equal here; the unique id then gives them a fixed
    // order.
    return x != y ? x < y : a.id < b.id;
  });
  // A painter lives for one call, so its theme caches serve the whole list, yet the next call sees
  // a changed theme or new icons.
  IconPainter painter(folders_);
  std::vector<InstalledApp> listed;
  listed.reserve(apps.size());
  for (const DesktopApp& app : apps)
    listed.push_back({.name = app.entry.name, .app_id = app.id, .icon_png = painter.paint(app.entry.icon)});
  return listed;
}

std::expected<void, common::IoError> DesktopApps::launch(std::string_view app_id, Refused refused) {
  const std::vector<DesktopApp> apps = read_desktop_apps(folders_.data_dirs(), locales());
  // The id cannot be turned back into a path, because a "-" may stand for a "/" or for itself;
  // hence the search through all entries.
  auto found = std::find_if(apps.begin(), apps.end(), [&](const DesktopApp& app) { return app.id == app_id; });
  if (found == apps.end() || found->entry.hidden) {
    log::info(kInstalledAppsLinuxLog, "no application has the id {}", app_id);
    return {};
  }
  return launcher_.start_watched({.program = "gio", .args = {"launch", found->file.string()}},
                                 [refused = std::move(refused)](const ProgramEnd& end) {
                                   if (end.exit_status == 0 || !refused) return;
                                   const std::string reason = last_error_line(end, "gio");
                                   refused(reason.empty() ? "the application could not be started" : reason);
                                 });
}

}  // namespace quelto::platform
