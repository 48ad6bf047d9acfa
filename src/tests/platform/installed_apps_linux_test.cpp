/*
 * Checks how applications are listed from desktop files, given icons and launched, using folder
 * trees written into a temporary directory. The fixture joins fake folders, a fake launcher and a
 * map of environment variables to one DesktopApps object; a test writes its files first and then
 * calls list() or launch() on it. One launch goes through the real gio instead and reports back
 * over named pipes. The last two tests drive the theme lookup and the PNG conversion directly,
 * with images made by the same helpers.
 */
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "src/platform/icon_png.h"
#include "src/platform/icon_theme_linux.h"
#include "src/platform/installed_apps_linux.h"
#include "src/platform/known_folders_fake.h"
#include "src/platform/process_launcher_fake.h"
#include "src/platform/process_launcher_linux.h"

namespace quelto::platform {
namespace {

namespace fs = std::filesystem;

// A PNG image of one opaque colour.
void write_png(const fs::path& path, int width, int height, uint32_t rgba = 0xff0000ff) {
  fs::create_directories(path.parent_path());
  // With the alpha channel on, the fill value reads red, green, blue, alpha from the top byte
  // down: 0xff0000ff is opaque red, 0x00ff00ff opaque green.
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(image, rgba);
  // Encodes as PNG whatever the extension says. A failed ASSERT leaves this helper alone; the
  // calling test runs on with the failure recorded.
  ASSERT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, text);
}

// The extra text lands inside the [Desktop Entry] group after Exec, so it must be whole lines,
// each with its own newline.
std::string desktop_file(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// Of these folders only the scalable one, with its range of 8 to 512, fits a request for 64. The
// fixed ones match their exact size, which leaves 48 and 256 as near misses for the closest-size
// rule.
constexpr const char* kHicolorIndex =
    "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,48x48/apps,256x256/apps,scalable/apps\n\n"
    "[16x16/apps]\nSize=16\nType=Threshold\n\n[48x48/apps]\nSize=48\nType=Fixed\n\n"
    "[256x256/apps]\nSize=256\nType=Fixed\n\n[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n";

constexpr const char* kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='16'><rect width='32' height='16' fill='blue'/></svg>";

class DesktopAppsTest : public ::testing::Test {
 protected:
  // The body runs after apps_ has been built from folders_, so the tests rely on the folders being
  // read when a call is made, not at construction.
  DesktopAppsTest() {
    folders_.home_dir = dir_ / "home";
    folders_.roaming = dir_ / "home" / ".config";
    // Order is precedence: an entry in the user folder beats one with the same id in the system
    // folder.
    folders_.data_folders = {dir_ / "user", dir_ / "system"};
    write_text(dir_ / "system" / "icons" / "hicolor" / "index.theme", kHicolorIndex);
  }

  // The id may hold a subfolder, as in kde/alpha.desktop; the listed id then has a dash in place
  // of the slash.
  fs::path system_app(const std::string& id) const { return dir_ / "system" / "applications" / id; }
  fs::path user_app(const std::string& id) const { return dir_ / "user" / "applications" / id; }

  // A failed listing is recorded as a test failure and turned into an empty list, so callers
  // assert the size before they index.
  std::vector<InstalledApp> list() {
    auto listed = apps_.list();
    EXPECT_TRUE(listed) << listed.error();
    return listed.value_or(std::vector<InstalledApp>{});
  }

  testing::TempDir dir_;
  FakeKnownFolders folders_;
  FakeProcessLauncher launcher_;
  std::map<std::string, std::string> env_{{"PATH", "/usr/bin:/bin"}, {"XDG_CURRENT_DESKTOP", "GNOME"}};
  // Declared last because members are built in this order and it takes the folders, the launcher
  // and env_. The lookup reads env_ at each call and reports an absent name as nullopt, not as
  // empty text.
  DesktopApps apps_{folders_, launcher_, [this](const char* name) -> std::optional<std::string> {
                      auto found = env_.find(name);
                      if (found == env_.end()) return std::nullopt;
                      return found->second;
                    }};
};

TEST_F(DesktopAppsTest, ListsMenuApplicationsByNameWithDesktopFileIds) {
  write_text(system_app("org.example.Zeta.desktop"), desktop_file("Zeta"));
  write_text(system_app("kde/alpha.desktop"), desktop_file("alpha"));
  write_text(system_app("settings.desktop"), desktop_file("Settings", "NoDisplay=true\n"));
  write_text(system_app("gone.desktop"), desktop_file("Gone"));
  // A hidden entry must still claim its id: if it were merely skipped, the system's Gone would be
  // listed.
  write_text(user_app("gone.desktop"), desktop_file("Gone", "Hidden=true\n"));  // the user removed it
  write_text(system_app("editor.desktop"), desktop_file("Editor"));
  write_text(user_app("editor.desktop"), desktop_file("My Editor"));  // the user's own wins
  write_text(system_app("link.desktop"), "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.com\n");
  // Left out because the fixture's XDG_CURRENT_DESKTOP is GNOME.
  write_text(system_app("kdeonly.desktop"), desktop_file("KDE Tool", "OnlyShowIn=KDE;\n"));
  // The content is a valid entry, so the extension alone rules it out.
  write_text(system_app("readme.txt"), desktop_file("Not a desktop file"));
  write_text(system_app("broken.desktop"), "no group at all");

  std::vector<std::pair<std::string, std::string>> names;
  for (const InstalledApp& app : list()) names.emplace_back(app.name, app.app_id);
  // The order ignores case: comparing bytes would put "alpha" after "Zeta", since capitals sort
  // before small letters.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"alpha", "kde-alpha.desktop"}, {"My Editor", "editor.desktop"}, {"Zeta", "org.example.Zeta.desktop"}};
  EXPECT_EQ(names, expected);
}

TEST_F(DesktopAppsTest, ASingleApplicationIsAListOfOne) {
  write_text(system_app("only.desktop"), desktop_file("Only"));
  const auto listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].app_id, "only.desktop");
}

TEST_F(DesktopAppsTest, EveryIconIsA64PixelSquarePng) {
  write_png(dir_ / "system" / "icons" / "hicolor" / "48x48" / "apps" / "raster.png", 48, 48);
  write_text(dir_ / "system" / "icons" / "hicolor" / "scalable" / "apps" / "vector.svg", kSvg);
  // Lies outside every theme folder, so it is reached just through the absolute path in the Icon
  // key.
  write_png(dir_ / "elsewhere" / "wide.png", 100, 20);
  // Found by name but not decodable, so this covers a failure after the lookup has succeeded.
  write_text(dir_ / "system" / "icons" / "hicolor" / "48x48" / "apps" / "corrupt.png", "not a png");
  // The leading letters fix the sort order, which makes listed[0] to listed[5] the entries a to f
  // below.
  write_text(system_app("a.desktop"), desktop_file("A raster", "Icon=raster\n"));
  write_text(system_app("b.desktop"), desktop_file("B vector", "Icon=vector\n"));
  write_text(system_app("c.desktop"), desktop_file("C path", "Icon=" + (dir_ / "elsewhere" / "wide.png").string() + "\n"));
  write_text(system_app("d.desktop"), desktop_file("D none"));
  write_text(system_app("e.desktop"), desktop_file("E missing", "Icon=no-such-icon\n"));
  write_text(system_app("f.desktop"), desktop_file("F corrupt", "Icon=corrupt\n"));

  const auto listed = list();
  ASSERT_EQ(listed.size(), 6u);
  for (const InstalledApp& app : listed)
    EXPECT_EQ(decoded_image_size(app.icon_png), (ImageSize{kIconSize, kIconSize})) << app.name;
  for (int drawn : {0, 1, 2})  // raster, vector and path icons are drawn, not stood in for
    EXPECT_NE(listed[drawn].icon_png, listed[3].icon_png) << listed[drawn].name;
  EXPECT_EQ(listed[3].icon_png, listed[4].icon_png);  // without an icon: the same stand-in
  EXPECT_EQ(listed[3].icon_png, listed[5].icon_png);
}

TEST_F(DesktopAppsTest, WithoutAnIconTheGenericProgramIconServes) {
  write_png(dir_ / "system" / "icons" / "hicolor" / "48x48" / "apps" / "application-x-executable.png", 48, 48);
  write_text(system_app("d.desktop"), desktop_file("D none"));
  const auto listed = list();
  ASSERT_EQ(listed.size(), 1u);
  // Both images could pass a size check; differing from the blank one shows that the theme's
  // generic icon was used.
  EXPECT_NE(listed[0].icon_png, blank_icon_png());
}

TEST_F(DesktopAppsTest, LaunchingHandsTheEntrysFileToGioAndTellsALaterRefusal) {
  write_text(system_app("kde/tool.desktop"), desktop_file("Tool"));
  write_text(system_app("gone.desktop"), desktop_file("Gone", "Hidden=true\n"));
  std::vector<std::string> refusals;
  const Refused note = [&](const std::string& reason) { refusals.push_back(reason); };
  // The id must lead back to the file in the subfolder: kde-tool.desktop to kde/tool.desktop.
  ASSERT_TRUE(apps_.launch("kde-tool.desktop", note));
  ASSERT_TRUE(apps_.launch("no-such.desktop", note));  // names no application: nothing runs
  // A hidden entry counts as no application, so this succeeds without adding a command.
  ASSERT_TRUE(apps_.launch("gone.desktop", note));
  const std::vector<ProcessCommand> expected = {
      {.program = "gio", .args = {"launch", system_app("kde/tool.desktop").string()}}};
  EXPECT_EQ(launcher_.watched(), expected);
  EXPECT_TRUE(launcher_.captured().empty()) << "nothing waits on the application's output";

  const std::string terminal = "gio: Unable to launch application \u2018" + system_app("kde/tool.desktop").string() +
                               "\u2019: Unable to find terminal required for application\n";
  launcher_.end_watched({.exit_status = 1, .err = terminal});
  ASSERT_TRUE(apps_.launch("kde-tool.desktop", note));
  launcher_.end_watched({.exit_status = 1, .err = ""});
  ASSERT_TRUE(apps_.launch("kde-tool.desktop", note));
  launcher_.end_watched({.exit_status = 0, .err = ""});
  // Three ends give two refusals, as status 0 is none. The substr drops the five characters of
  // "gio: " and the final newline, hence size minus 6; an empty error output gets the fixed
  // sentence.
  EXPECT_EQ(refusals, (std::vector<std::string>{terminal.substr(5, terminal.size() - 6), "the application could not be started"}));

  // A launcher that cannot start gio makes launch() itself fail, unlike a refusal, which arrives
  // later through the callback.
  launcher_.make_missing("gio");
  EXPECT_FALSE(apps_.launch("kde-tool.desktop", note));
}

// Through the real launcher and the real gio: an application that writes to
// its outputs after gio has ended lives on. It reports how the part that
// writes ended through a named pipe; each open of a named pipe waits for the
// other side, so nothing sleeps.
TEST(DesktopAppsLaunch, AnApplicationThatWritesAfterGioEndedLivesOn) {
  const std::optional<std::string> gio = find_program("gio", "/usr/local/bin:/usr/bin:/bin");
  if (!gio) GTEST_SKIP() << "gio is not installed";
  testing::TempDir dir;
  const fs::path go = dir / "go", result = dir / "result";
  // Both pipes must exist before the scripts run: the shell's output redirection would otherwise
  // create result as a regular file, and reading go would fail.
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(result.c_str(), 0600), 0);
  // Blocks on the read until the test opens go, then writes to both outputs.
  testing::write_file(dir / "writer.sh", "read line < '" + go.string() + "'\necho 'to stderr' >&2\necho 'to stdout'\n");
  // The writer gets a shell of its own: if SIGPIPE ends it, this outer shell is still there to
  // report the status.
  testing::write_file(dir / "app.sh",
                      "sh '" + (dir / "writer.sh").string() + "'\necho \"status $?\" > '" + result.string() + "'\n");
  write_text(dir / "data" / "applications" / "probe.desktop",
             "[Desktop Entry]\nType=Application\nName=Probe\nExec=/bin/sh " + (dir / "app.sh").string() + "\n");
  FakeKnownFolders folders;
  folders.data_folders = {dir / "data"};
  LinuxProcessLauncher launcher;
  DesktopApps apps(folders, launcher, [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "PATH") return "/usr/local/bin:/usr/bin:/bin";
    return std::nullopt;
  });
  ASSERT_TRUE(apps.launch("probe.desktop", {}));

  // Opening go blocks until the writer opens its end, so this runs on another thread and the test
  // can put a time limit on it.
  auto reported = std::async(std::launch::async, [&] {
    std::ofstream(go) << "go\n";
    std::string status;
    std::getline(std::ifstream(result), status);
    return status;
  });
  // A future from std::async waits for its thread when destroyed, so failing here without freeing
  // the pipes would hang the test.
  if (reported.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    // Opening both pipes for reading and writing frees the helper's opens.
    const int unblock_go = ::open(go.c_str(), O_RDWR | O_NONBLOCK), unblock_result = ::open(result.c_str(), O_RDWR);
    (void)!::write(unblock_result, "never started\n", 14);
    // The descriptors stay open until the helper is done, because a pipe drops unread data once
    // its last end closes.
    reported.wait();
    ::close(unblock_go);
    ::close(unblock_result);
  }
  // A shell reports death by a signal as 128 plus its number, and SIGPIPE is 13.
  EXPECT_EQ(reported.get(), "status 0") << "141 is the end by SIGPIPE";
}

TEST(IconTheme, PicksTheFittingSizeThenTheClosestThenInheritedThenLooseIcons) {
  testing::TempDir dir;
  const fs::path icons = dir / "icons";
  write_text(icons / "hicolor" / "index.theme", kHicolorIndex);
  // Missing has no folder at all, so the lookup must pass over it and go on to hicolor.
  write_text(icons / "Mine" / "index.theme",
             "[Icon Theme]\nName=Mine\nInherits=Missing,hicolor\nDirectories=64x64/apps\n"
             "[64x64/apps]\nSize=64\nType=Fixed\n");
  write_png(icons / "hicolor" / "16x16" / "apps" / "small.png", 16, 16);
  write_png(icons / "hicolor" / "48x48" / "apps" / "both.png", 48, 48);
  write_png(icons / "hicolor" / "256x256" / "apps" / "both.png", 256, 256);
  write_text(icons / "hicolor" / "scalable" / "apps" / "vector.svg", kSvg);
  write_png(icons / "Mine" / "64x64" / "apps" / "both.png", 64, 64);
  write_png(dir / "pixmaps" / "loose.xpm", 8, 8);

  const IconTheme theme({icons, dir / "pixmaps"}, "Mine");
  // The asked theme's own exact match wins before any inherited folder is considered.
  EXPECT_EQ(theme.lookup("both", 64), icons / "Mine" / "64x64" / "apps" / "both.png");
  EXPECT_EQ(theme.lookup("vector", 64), icons / "hicolor" / "scalable" / "apps" / "vector.svg");
  EXPECT_EQ(theme.lookup("vector.svg", 64), icons / "hicolor" / "scalable" / "apps" / "vector.svg");
  // No folder with this icon fits 64, so the 16 pixel one is taken as the closest there is.
  EXPECT_EQ(theme.lookup("small", 64), icons / "hicolor" / "16x16" / "apps" / "small.png");
  // The pixmaps folder has no index.theme; its files are found by name alone, after the themes.
  EXPECT_EQ(theme.lookup("loose", 64), dir / "pixmaps" / "loose.xpm");
  EXPECT_EQ(theme.lookup("missing", 64), std::nullopt);
  // A name with path parts finds nothing, though small.png itself exists.
  EXPECT_EQ(theme.lookup("../hicolor/16x16/apps/small", 64), std::nullopt);
  // Neither size fits 64, and 48 is 16 away while 256 is 192 away.
  EXPECT_EQ(IconTheme({icons}, "hicolor").lookup("both", 64), icons / "hicolor" / "48x48" / "apps" / "both.png");
}

TEST(IconPng, ScalesToFitAndCentresOnATransparentSquare) {
  testing::TempDir dir;
  // 128x32 halves to 64x16, which centred on 64 rows covers rows 24 to 39. Row 0 is therefore
  // padding and row 32 lies inside the image.
  write_png(dir / "wide.png", 128, 32, 0x00ff00ff);
  auto png = icon_png(dir / "wide.png");
  ASSERT_TRUE(png) << png.error();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  // The loader owns this image, so it is not released separately and must not be used after the
  // loader is.
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_EQ(gdk_pixbuf_get_width(image), 64);
  ASSERT_EQ(gdk_pixbuf_get_height(image), 64);
  // The offsets below count four bytes a pixel, which holds only with an alpha channel.
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(image));
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  EXPECT_EQ(pixels[0 * stride + 3], 0);              // above the image: transparent
  EXPECT_EQ(pixels[32 * stride + 32 * 4 + 1], 0xff);  // the middle: the image's green
  EXPECT_EQ(pixels[32 * stride + 32 * 4 + 3], 0xff);
  g_object_unref(loader);

  EXPECT_FALSE(icon_png(dir / "missing.png"));
  EXPECT_EQ(decoded_image_size(blank_icon_png()), (ImageSize{64, 64}));
  // Bytes that are no image give nullopt, not a zero size.
  EXPECT_EQ(decoded_image_size({1, 2, 3}), std::nullopt);
}

}  // namespace
}  // namespace quelto::platform
