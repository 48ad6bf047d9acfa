/*
 * Checks how desktop entry files become menu entries. The key file parser splits the text into
 * groups, the entry reader takes the Desktop Entry group and picks the name by the caller's locale
 * variants, and shown_in_menus then decides from the entry and the current desktop whether it
 * appears. The tests use texts and entries built in memory, except that the program lookup
 * searches real folders.
 */
#include <gtest/gtest.h>

#include "src/platform/desktop_entry.h"
#include "src/platform/key_file.h"

namespace quelto::platform {
namespace {

TEST(KeyFile, GroupsEntriesCommentsAndEscapes) {
  // The parser is lenient: an entry before the first group and a line without "=" are skipped, the
  // carriage return does not become part of the group name, and blanks around key and value are
  // trimmed.
  const auto groups = parse_key_file(
      "# comment\nIgnored=before any group\n[Desktop Entry]\r\nName = My App \nExec=app %U\n\n"
      "not an entry\n[Desktop Action new]\nName=New\n");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].get("Name"), "My App");
  EXPECT_EQ(groups[0].get("Exec"), "app %U");
  EXPECT_EQ(find_group(groups, "Desktop Action new")->get("Name"), "New");
  EXPECT_EQ(find_group(groups, "Missing"), nullptr);
  // An unknown escape such as \q keeps its backslash.
  EXPECT_EQ(unescape_string("a\\sb\\nc\\td\\\\e\\q"), "a b\nc\td\\e\\q");
  // An escaped semicolon belongs to its item, an empty item in the middle is kept, and the closing
  // semicolon adds no empty item at the end.
  EXPECT_EQ(split_list("GNOME;KDE\\;X;;Unity;"), (std::vector<std::string>{"GNOME", "KDE;X", "", "Unity"}));
}

TEST(LocaleVariants, MostSpecificFirst) {
  struct Case {
    std::string locale;
    std::vector<std::string> variants;
  };
  // The encoding is dropped and the modifier kept, so the first case tries language with country
  // and modifier, then without the modifier, then the language in the same two steps.
  const Case cases[] = {
      {"de_DE.UTF-8@euro", {"de_DE@euro", "de_DE", "de@euro", "de"}},
      {"pt_BR.UTF-8", {"pt_BR", "pt"}},
      {"sr@latin", {"sr@latin", "sr"}},
      {"fr", {"fr"}},
      {"C", {}},
      {"POSIX", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(locale_variants(c.locale), c.variants) << c.locale;
}

TEST(DesktopEntry, ReadsTheNameInTheUsersLanguage) {
  const std::string text =
      "[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\nName[de_AT]=Dateien (AT)\n"
      "Icon=org.gnome.Nautilus\nOnlyShowIn=GNOME;Unity;\nNotShowIn=KDE\nNoDisplay=false\nHidden=true\n";
  // There is no Name[de_CH], so the search goes on to "de" and finds "Dateien". With no variants
  // the plain Name is used.
  const auto entry = parse_desktop_entry(text, locale_variants("de_CH.UTF-8"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "Dateien");
  EXPECT_EQ(parse_desktop_entry(text, locale_variants("de_AT"))->name, "Dateien (AT)");
  EXPECT_EQ(parse_desktop_entry(text, {})->name, "Files");
  EXPECT_EQ(entry->icon, "org.gnome.Nautilus");
  EXPECT_EQ(entry->only_show_in, (std::vector<std::string>{"GNOME", "Unity"}));
  EXPECT_EQ(entry->not_show_in, std::vector<std::string>{"KDE"});
  EXPECT_FALSE(entry->no_display);
  EXPECT_TRUE(entry->hidden);
  // A text without a Desktop Entry group gives no entry.
  EXPECT_FALSE(parse_desktop_entry("[Other]\nName=x\n", {}));
}

TEST(DesktopEntry, WhatMenusShow) {
  const MenuContext gnome{.current_desktops = {"ubuntu", "GNOME"}, .search_path = "/usr/bin:/bin"};
  // Starts from an entry that menus show and changes one thing, so a case that comes out hidden is
  // hidden for that reason alone.
  const auto app = [](auto change) {
    DesktopEntry e;
    e.type = "Application";
    e.name = "App";
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    DesktopEntry entry;
    bool shown;
  };
  // One matching name among the current desktops is enough for either list. The "sh" case needs a
  // real sh in /usr/bin or /bin on the machine that runs the test.
  const Case cases[] = {
      {"plain application", app([](DesktopEntry&) {}), true},
      {"a link", app([](DesktopEntry& e) { e.type = "Link"; }), false},
      {"no name", app([](DesktopEntry& e) { e.name.clear(); }), false},
      {"hidden", app([](DesktopEntry& e) { e.hidden = true; }), false},
      {"no display", app([](DesktopEntry& e) { e.no_display = true; }), false},
      {"only on this desktop", app([](DesktopEntry& e) { e.only_show_in = {"GNOME"}; }), true},
      {"only on another", app([](DesktopEntry& e) { e.only_show_in = {"KDE"}; }), false},
      {"not on this one", app([](DesktopEntry& e) { e.not_show_in = {"GNOME"}; }), false},
      {"installed program", app([](DesktopEntry& e) { e.try_exec = "sh"; }), true},
      {"missing program", app([](DesktopEntry& e) { e.try_exec = "quelto-not-installed"; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_in_menus(c.entry, gnome), c.shown) << c.what;
}

}  // namespace
}  // namespace quelto::platform
