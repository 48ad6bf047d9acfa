// Desktop entries (XDG `.desktop` files) as the application list reads them:
// the `[Desktop Entry]` group's type, name in the user's language, icon, and
// the keys that decide whether a menu shows the entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::platform {

struct DesktopEntry {
  std::string type;  // "Application", "Link", "Directory"
  std::string name;  // localised; empty when the entry has none
  std::string icon;  // a theme icon name or an absolute file path
  std::string try_exec;
  bool no_display = false;
  bool hidden = false;
  std::vector<std::string> only_show_in;
  std::vector<std::string> not_show_in;
};

// The keys to try for a localised value, most specific first, for a locale
// name "lang_COUNTRY.ENCODING@MODIFIER": lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang (parts that are absent are skipped;
// "C" and "POSIX" have none).
std::vector<std::string> locale_variants(std::string_view locale);

// Nothing when the text has no `[Desktop Entry]` group.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text, const std::vector<std::string>& locales);

// What decides whether a menu shows an entry on this desktop.
struct MenuContext {
  std::vector<std::string> current_desktops;  // from XDG_CURRENT_DESKTOP
  std::string search_path;                    // PATH, for TryExec
};

// An application that a menu lists: of type Application, with a name, not
// hidden, not marked NoDisplay, meant for the current desktop, and whose
// TryExec program (when named) is installed.
bool shown_in_menus(const DesktopEntry& entry, const MenuContext& context);

}  // namespace quelto::platform
