/*
 * Reads a desktop entry's text into a DesktopEntry and decides whether a menu lists it.
 * locale_variants turns a locale name into an ordered list of key suffixes, the form
 * parse_desktop_entry takes for its locales. shown_in_menus then checks the parsed entry against
 * the desktops and search path of a MenuContext. Parsing does not reject an incomplete entry; that
 * is left to the menu check.
 */
#include "src/platform/desktop_entry.h"

#include <algorithm>

#include "src/platform/key_file.h"
#include "src/platform/process_launcher_linux.h"

namespace quelto::platform {
namespace {

// The first variant present wins, so the order of locales decides. With de_AT and de, a group
// holding only Name[de] and Name gives the value of Name[de].
std::optional<std::string> localised(const KeyFileGroup& group, std::string_view key,
                                     const std::vector<std::string>& locales) {
  for (const std::string& locale : locales)
    if (auto value = group.get(std::string(key) + "[" + locale + "]")) return value;
  return group.get(key);
}

// Names must match exactly, and an empty list on either side gives false.
bool shares_a_desktop(const std::vector<std::string>& listed, const std::vector<std::string>& current) {
  return std::any_of(listed.begin(), listed.end(), [&](const std::string& desktop) {
    return std::find(current.begin(), current.end(), desktop) != current.end();
  });
}

}  // namespace

std::vector<std::string> locale_variants(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string_view modifier;
  // The modifier is split off before the encoding, because cutting at the dot first would lose it.
  // For "sr_RS.UTF-8@latin" this leaves sr, RS and latin, giving sr_RS@latin, sr_RS, sr@latin and
  // sr.
  if (const size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view lang = locale, country;
  if (const size_t underscore = locale.find('_'); underscore != std::string_view::npos) {
    lang = locale.substr(0, underscore);
    country = locale.substr(underscore + 1);
  }
  const std::string at_modifier = modifier.empty() ? "" : "@" + std::string(modifier);
  const std::string lang_country = std::string(lang) + (country.empty() ? "" : "_" + std::string(country));
  std::vector<std::string> variants;
  if (!modifier.empty() && !country.empty()) variants.push_back(lang_country + at_modifier);
  if (!country.empty()) variants.push_back(lang_country);
  if (!modifier.empty()) variants.push_back(std::string(lang) + at_modifier);
  if (!lang.empty()) variants.emplace_back(lang);
  return variants;
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text, const std::vector<std::string>& locales) {
  const std::vector<KeyFileGroup> groups = parse_key_file(text);
  const KeyFileGroup* found = find_group(groups, "Desktop Entry");
  if (!found) return std::nullopt;
  const KeyFileGroup& group = *found;
  DesktopEntry entry;
  // Missing text keys are read as empty, so an entry without a Type or Name still parses and is
  // refused later by shown_in_menus.
  entry.type = unescape_string(group.get("Type").value_or(""));
  entry.name = unescape_string(localised(group, "Name", locales).value_or(""));
  entry.icon = unescape_string(localised(group, "Icon", locales).value_or(""));
  entry.try_exec = unescape_string(group.get("TryExec").value_or(""));
  entry.no_display = is_true(group.get("NoDisplay"));
  entry.hidden = is_true(group.get("Hidden"));
  entry.only_show_in = split_list(group.get("OnlyShowIn").value_or(""));
  entry.not_show_in = split_list(group.get("NotShowIn").value_or(""));
  return entry;
}

bool shown_in_menus(const DesktopEntry& entry, const MenuContext& context) {
  if (entry.type != "Application" || entry.name.empty() || entry.hidden || entry.no_display) return false;
  // An empty OnlyShowIn restricts nothing. When no current desktop is known, a filled one refuses
  // the entry, while NotShowIn refuses nothing.
  if (!entry.only_show_in.empty() && !shares_a_desktop(entry.only_show_in, context.current_desktops)) return false;
  if (shares_a_desktop(entry.not_show_in, context.current_desktops)) return false;
  // Comes last, so a program is looked up only for entries that passed the other checks.
  return entry.try_exec.empty() || find_program(entry.try_exec, context.search_path).has_value();
}

}  // namespace quelto::platform
