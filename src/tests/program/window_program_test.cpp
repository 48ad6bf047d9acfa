// The program's window as a user meets it, on an X server of the test's own
// with openbox and no session bus: the window appears only with its first
// screen drawn, and that screen has the keyboard; Alt+Space pressed as soon
// as the window appears hides it; under a window manager that owns
// Alt+Space the page says so, and starting the program again brings the
// hidden window back; what the web view writes is the user's alone; and
// after a clean stop, or after the program is killed, no process it started
// is left, although GLib could autolaunch a session bus (`dbus-launch` is on
// the program's PATH, as on most desktops) that nothing would end.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/platform/process_launcher_linux.h"
#include "src/shell/page_store.h"
#include "src/tests/support/desktop_session.h"
#include "src/tests/support/running_program.h"
#include "src/tests/support/virtual_display.h"

// Named apart: the program tests are compiled in batches.
namespace quelto::window_program {
namespace {

namespace fs = std::filesystem;

using testing::eventually;
using testing::Screen;
using testing::still_running;
constexpr auto kStartLimit = testing::kDesktopStartLimit;
constexpr auto kEndLimit = testing::kDesktopEndLimit;

// Runs inside the real page: records its first screen as the user meets it
// (which screen, what has the keyboard, the shortcut notice) and, after
// each Alt+Space, that the page has finished handling it, in the page store.
constexpr const char* kProbe = R"((() => {
  const post = (message) => window.webkit.messageHandlers.quelto.postMessage(message);
  const record = async (key, value) => {
    await post({ channel: "store", op: "set", key, value });
    await post({ channel: "store", op: "save" });
  };
  // The page's shortcut handler makes at most three bridge calls one after
  // the other; the bridge answers in order, so four round trips of ours
  // behind it find them all answered.
  let shortcuts = 0;
  const settled = async () => {
    const count = ++shortcuts;
    for (let i = 0; i < 4; ++i) await post({ channel: "window", op: "isVisible" });
    await record("probe-shortcuts", count);
  };
  const watch = (native) => {
    const emit = native.emit.bind(native);
    native.emit = (event, payload) => {
      emit(event, payload);
      if (event === "shortcut") settled();
    };
  };
  if (window.__queltoNative) watch(window.__queltoNative);
  else {
    let native;
    Object.defineProperty(window, "__queltoNative", {
      configurable: true, get: () => native, set: (value) => { native = value; watch(value); } });
  }
  const firstScreen = () => {
    const screen = document.querySelector(".welcome") ? "welcome" : document.querySelector("#main_search_input") ? "home" : null;
    if (!screen) return void setTimeout(firstScreen, 20);
    const notice = document.querySelector(".shortcut-notice");
    record("probe-first-screen", { screen, focused: document.activeElement ? document.activeElement.id : null,
                                   notice: notice ? notice.textContent : null });
  };
  firstScreen();
})();)";

class WindowProgram : public ::testing::Test {
 protected:
  // `openbox_config` as `testing::Openbox` takes it.
  explicit WindowProgram(std::optional<std::string> openbox_config)
      : openbox_(xvfb_.name(), dir_.path(), std::move(openbox_config)), screen_(xvfb_.name()) {
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    testing::write_file(dir_ / "probe.js", kProbe);
  }

  // An error text unless the X server runs and openbox has taken it, and
  // the program is to start without a session bus where one can be
  // autolaunched.
  std::string desktop_problem() {
    const auto env = testing::desktop_program_environment(dir_.path(), xvfb_.name());
    if (env.contains("DBUS_SESSION_BUS_ADDRESS") || fs::exists(dir_ / "runtime" / "bus"))
      return "the program would be given a session bus";
    if (!platform::find_program("dbus-launch", env.at("PATH")))
      return "dbus-launch is not on the program's PATH (scripts/setup installs dbus-x11)";
    if (xvfb_.name().empty()) return "Xvfb did not start";
    if (!screen_.open()) return "cannot open the display";
    if (!eventually(openbox_.program(), [&] { return screen_.managed(); }))
      return "openbox did not take the screen: " + openbox_.program().err();
    return {};
  }

  fs::path data_dir() const { return dir_ / "home" / ".local" / "share" / "quelto"; }

  std::unique_ptr<testing::RunningProgram> start(std::vector<std::string> args = {}) const {
    std::map<std::string, std::string> env = testing::desktop_program_environment(dir_.path(), xvfb_.name());
    env["QUELTO_PAGE_TEST_SCRIPT"] = (dir_ / "probe.js").string();
    return std::make_unique<testing::RunningProgram>(QUELTO_PROGRAM_PATH, args, env, dir_ / "work");
  }

  // The page store's value under `key` once it satisfies `done`; polled
  // while the program runs, until the deadline.
  template <class Done>
  nlohmann::json wait_for_store(testing::RunningProgram& program, const std::string& key, Done done) const {
    const fs::path file = data_dir() / shell::kPageStoreFile;
    nlohmann::json value;
    eventually(program, [&] {
      std::error_code ec;
      if (!fs::exists(file, ec)) return false;
      const auto store = nlohmann::json::parse(testing::read_file(file), nullptr, false);
      value = store.is_object() && store.contains(key) ? store[key] : nlohmann::json();
      return !value.is_null() && done(value);
    });
    return value;
  }

  nlohmann::json first_screen(testing::RunningProgram& program) const {
    return wait_for_store(program, "probe-first-screen", [](const nlohmann::json&) { return true; });
  }

  bool wait_for_shortcuts(testing::RunningProgram& program, int count) const {
    return wait_for_store(program, "probe-shortcuts", [count](const nlohmann::json& v) { return v.get<int>() >= count; })
               .is_number();
  }

  // Waits for the window to be mapped; whether the program had painted the
  // page's first screen by then (it says so before it asks for the window
  // to be shown, and a line already written is read at once).
  bool painted_when_mapped(testing::RunningProgram& program, const Screen& screen, testing::XWindow& window) const {
    const bool mapped = eventually(program, [&] {
      window = screen.find_window("Quelto");
      return window != testing::kNoWindow && screen.viewable(window);
    });
    return mapped && program.wait_for_output("page painted", std::chrono::milliseconds(1));
  }

  // The folders the program's own session buses left in the runtime folder.
  std::string bus_folders_left() const {
    std::string left;
    for (const auto& entry : fs::directory_iterator(dir_ / "runtime"))
      if (entry.path().filename().string().starts_with("quelto-bus-")) left += entry.path().filename().string() + "\n";
    return left;
  }

  testing::TempDir dir_;
  testing::VirtualDisplay xvfb_{testing::kScreenWidth, testing::kScreenHeight};
  testing::Openbox openbox_;
  Screen screen_;
};

// Openbox's own configuration binds Alt+Space to its window menu.
class WindowUnderStockOpenbox : public WindowProgram {
 protected:
  WindowUnderStockOpenbox() : WindowProgram(std::nullopt) {}
};

class WindowUnderQuietOpenbox : public WindowProgram {
 protected:
  WindowUnderQuietOpenbox() : WindowProgram(std::string(testing::kQuietOpenboxConfig)) {}
};

TEST_F(WindowUnderStockOpenbox, SaysTheShortcutIsTakenAndComesBackWhenStartedAgain) {
  ASSERT_EQ(desktop_problem(), "");
  const Screen& screen = screen_;
  auto program = start();

  // The window appears with the welcome screen painted, never as an empty
  // box, and shows it once drawn.
  testing::XWindow window = testing::kNoWindow;
  EXPECT_TRUE(painted_when_mapped(*program, screen, window)) << "the window appeared before the page was painted\n"
                                                             << program->out();
  ASSERT_NE(window, testing::kNoWindow) << program->out() << program->err();
  std::optional<testing::Screenshot> shot;
  EXPECT_TRUE(eventually(*program, [&] { return (shot = screen.capture_window()) && shot->shows_a_page(); }));
  const fs::path png = fs::path(QUELTO_PROGRAM_PATH).parent_path() / "window_welcome.png";
  if (shot) {
    EXPECT_TRUE(testing::save_png(*shot, png));
  }

  // The welcome screen has the keyboard and names why Alt+Space is missing.
  const nlohmann::json seen = first_screen(*program);
  EXPECT_EQ(seen["screen"], "welcome") << seen;
  EXPECT_EQ(seen["focused"], "welcome_email") << seen;
  EXPECT_EQ(seen["notice"],
            "The shortcut Alt+Space cannot be registered: another program, often the window manager, already uses it. "
            "Start Quelto again to bring this window back.")
      << seen;
  EXPECT_TRUE(eventually(*program, [&] { return screen.focused(window); })) << "the window has no focus at start";

  // Hidden by a click elsewhere, with no key to bring it back: a later start
  // shows and focuses it, and still hands over its command line.
  const testing::XWindow other = screen.open_other_window();
  ASSERT_TRUE(eventually(*program, [&] { return screen.viewable(other); }));
  screen.click(other);
  ASSERT_TRUE(eventually(*program, [&] { return !screen.viewable(window); })) << "the window stays after a click elsewhere";
  auto later = start({"--again"});
  EXPECT_EQ(later->wait_for_exit(kEndLimit), 0) << later->out() << later->err();
  EXPECT_TRUE(program->wait_for_output("\"--again\"], " + (dir_ / "work").string() + "\n", kStartLimit)) << program->out();
  EXPECT_TRUE(eventually(*program, [&] { return screen.viewable(window) && screen.focused(window); }))
      << "a later start leaves the window hidden";

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(kEndLimit), 0) << program->out() << program->err();
  EXPECT_EQ(testing::processes_outliving(dir_ / "home"), "") << "left after the program stopped";
  EXPECT_EQ(bus_folders_left(), "") << "left in the runtime folder after the program stopped";
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(WindowUnderQuietOpenbox, HidesAtTheFirstAltSpaceAndKeepsWhatTheWebViewWritesPrivate) {
  ASSERT_EQ(desktop_problem(), "");
  const Screen& screen = screen_;
  auto program = start();

  // Alt+Space pressed the moment the window appears hides it, and the next
  // press shows it again with the focus.
  testing::XWindow window = testing::kNoWindow;
  painted_when_mapped(*program, screen, window);
  ASSERT_NE(window, testing::kNoWindow) << program->out() << program->err();
  screen.press_alt_space();
  if (wait_for_shortcuts(*program, 1)) {
    EXPECT_FALSE(screen.viewable(window)) << "the first press left the window shown";
    screen.press_alt_space();
    EXPECT_TRUE(wait_for_shortcuts(*program, 2)) << program->out();
    EXPECT_TRUE(eventually(*program, [&] { return screen.viewable(window) && screen.focused(window); }));
  } else {
    ADD_FAILURE() << "the page never handled the press\n" << program->out();
  }

  // Everything the web view has written by now, and the tray's icon, is the
  // user's alone.
  ASSERT_TRUE(program->wait_for_output("page loaded: ", kStartLimit)) << program->out();
  ASSERT_TRUE(program->wait_for_output("page painted", kStartLimit)) << program->out();
  size_t files = 0;
  for (const fs::path& tree : {data_dir() / "webview", data_dir() / "icons"}) {
    ASSERT_TRUE(fs::is_directory(tree)) << tree;
    EXPECT_EQ(mode_of(tree), 0700u) << tree;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      if (entry.is_symlink()) continue;
      files += entry.is_regular_file();
      EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
    }
  }
  EXPECT_GT(files, 1u) << "the web view wrote nothing to look at";

  // Killed outright, it still leaves nothing it started behind.
  program->signal(SIGKILL);
  EXPECT_EQ(program->wait_for_exit(kEndLimit), 128 + SIGKILL) << program->out() << program->err();
  EXPECT_EQ(testing::processes_outliving(dir_ / "home"), "") << "left after the program was killed";
}

}  // namespace
}  // namespace quelto::window_program
