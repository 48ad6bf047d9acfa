// The program with its window, on an X server of the test's own (Xvfb) with
// a window manager (openbox), as on a desktop: the window loads the embedded
// page, the page's calls through the bridge are answered, Alt+Space pressed
// on the keyboard hides and shows the window, a click into another window
// hides it, a later copy hands over and ends, and a screenshot of the window
// is left in the build folder for a person to look at.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/testing/temp_dir.h"
#include "src/shell/page_store.h"
#include "src/tests/support/desktop_session.h"
#include "src/tests/support/running_program.h"
#include "src/tests/support/virtual_display.h"

// Named apart: the program tests are compiled in batches.
namespace quelto::desktop_program {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::eventually;
using testing::Screen;
using testing::Screenshot;
using testing::still_running;
constexpr auto kStartLimit = testing::kDesktopStartLimit;
constexpr auto kEndLimit = testing::kDesktopEndLimit;

// Runs inside the real page after it loads: calls commands through the
// bridge, and records the answers (and any "single-instance" event) in the
// page store, where the test reads them.
constexpr const char* kProbe = R"(addEventListener("load", async () => {
  const host = window.webkit.messageHandlers.quelto;
  const post = (message) => host.postMessage(message);
  const record = async (key, value) => {
    await post({ channel: "store", op: "set", key, value });
    await post({ channel: "store", op: "save" });
  };
  const native = window.__queltoNative;
  const emit = native.emit.bind(native);
  // The page's shortcut handler makes at most three bridge calls one after
  // the other (ask, show, focus); the bridge answers in order, so after four
  // round trips of ours behind it, all of the page's calls were answered.
  let shortcuts = 0;
  const settled = async () => {
    const count = ++shortcuts;
    for (let i = 0; i < 4; ++i) await post({ channel: "window", op: "isVisible" });
    await record("probe-shortcuts", count);
  };
  native.emit = (event, payload) => {
    emit(event, payload);
    if (event === "single-instance") record("probe-single-instance", payload);
    if (event === "shortcut") settled();
  };
  const binary = await post({ channel: "command", op: "invoke", name: "get_this_binary", args: {} });
  const unknown = await post({ channel: "command", op: "invoke", name: "no_such_command", args: {} })
    .then(() => "resolved", (e) => String(e && e.message !== undefined ? e.message : e));
  const version = await post({ channel: "app", op: "version" });
  // The window appears once the page has painted its first screen, which
  // may come after this script runs.
  let visible = false;
  for (let tries = 0; tries < 3600 && !visible; ++tries) {
    visible = await post({ channel: "window", op: "isVisible" });
    if (!visible) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  // Text the page puts on the desktop clipboard comes back in the history,
  // which the program records from the clipboard itself; choosing an older
  // entry puts it back on the clipboard (from a worker thread).
  const newestAfterChange = async (expected) => {
    let newest = null;
    for (let tries = 0; tries < 200 && newest !== expected; ++tries) {
      const history = await post({ channel: "command", op: "invoke", name: "get_clipboard_data", args: {} });
      newest = history && history.data.length ? history.data[0].content : null;
      if (newest !== expected) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return newest;
  };
  const copied = "copied by the probe";
  await post({ channel: "clipboard", op: "writeText", text: copied });
  const newest = await newestAfterChange(copied);
  await post({ channel: "clipboard", op: "writeText", text: "copied later" });
  await newestAfterChange("copied later");
  await post({ channel: "command", op: "invoke", name: "select_clipboard_item", args: { clipboardItemIndex: 1 } });
  const reselected = await newestAfterChange(copied);
  // What the page's own requests see of its assets, and what its policy
  // does to a request outside its scope.
  const types = {};
  for (const path of ["/index.html", "/assets/index.8ebc1259.js", "/assets/index.19318505.css", "/vite.svg",
                      "/Inter-Regular.woff2", "/assets/quelto_splash.90b4b944.png"])
    types[path] = (await fetch(path)).headers.get("content-type");
  const policy = (await fetch("/index.html")).headers.get("content-security-policy");
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
  const outside = await fetch("http://127.0.0.1:9/elsewhere").then(() => "answered", () => "refused");
  await new Promise((resolve) => setTimeout(resolve, 0));
  await record("probe", { binary, unknown, version, visible, title: document.title, newest, reselected, types, policy,
                          outside, violations });
});)";

class DesktopProgram : public ::testing::Test {
 protected:
  DesktopProgram() {
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
    testing::write_file(dir_ / "probe.js", kProbe);
  }

  fs::path store_file() const { return dir_ / "home" / ".local" / "share" / "quelto" / shell::kPageStoreFile; }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = testing::desktop_program_environment(dir_.path(), xvfb_.name());
    env["QUELTO_PAGE_TEST_SCRIPT"] = (dir_ / "probe.js").string();
    return env;
  }

  std::unique_ptr<testing::RunningProgram> start(std::vector<std::string> args = {}) const {
    return std::make_unique<testing::RunningProgram>(QUELTO_PROGRAM_PATH, args, environment(), dir_ / "work");
  }

  nlohmann::json wait_for_store_key(testing::RunningProgram& program, const std::string& key) const {
    return testing::wait_for_page_store_key(program, store_file(), key);
  }

  // The number of shortcut presses the page has finished handling, once
  // it reaches `count`.
  bool wait_for_shortcuts(testing::RunningProgram& program, int count) const {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::exists(store_file(), ec)) {
        const auto store = nlohmann::json::parse(testing::read_file(store_file()), nullptr, false);
        if (store.is_object() && store.value("probe-shortcuts", 0) >= count) return true;
      }
      if (!still_running(program)) break;
    }
    return false;
  }

  testing::TempDir dir_;
  testing::VirtualDisplay xvfb_{testing::kScreenWidth, testing::kScreenHeight};
  testing::Openbox openbox_{xvfb_.name(), dir_.path()};
};

TEST_F(DesktopProgram, ShowsThePageAnswersItsCallsAndTakesALaterCopysNotice) {
  ASSERT_FALSE(xvfb_.name().empty()) << "Xvfb did not start";
  Screen screen(xvfb_.name());
  ASSERT_TRUE(screen.open());
  ASSERT_TRUE(eventually(openbox_.program(), [&] { return screen.managed(); }))
      << "openbox did not take the screen: " << openbox_.program().err();
  auto program = start();
  ASSERT_TRUE(program->wait_for_output("page loaded: quelto://localhost/index.html", kStartLimit))
      << program->out() << program->err();
  ASSERT_TRUE(program->wait_for_output("page painted", kStartLimit)) << program->out() << program->err();

  const nlohmann::json probe = wait_for_store_key(*program, "probe");
  ASSERT_TRUE(probe.is_object()) << program->out() << program->err();
  EXPECT_EQ(probe["binary"], fs::canonical(QUELTO_PROGRAM_PATH).string());
  EXPECT_EQ(probe["unknown"], "command no_such_command not found");
  EXPECT_EQ(probe["version"], "0.0.28");
  EXPECT_EQ(probe["visible"], true);
  EXPECT_EQ(probe["title"], "Quelto");
  EXPECT_EQ(probe["newest"], "copied by the probe");
  EXPECT_EQ(probe["reselected"], "copied by the probe");
  EXPECT_EQ(probe["types"], nlohmann::json::parse(R"({
      "/index.html": "text/html", "/assets/index.8ebc1259.js": "text/javascript", "/assets/index.19318505.css": "text/css",
      "/vite.svg": "image/svg+xml", "/Inter-Regular.woff2": "font/woff2",
      "/assets/quelto_splash.90b4b944.png": "image/png"})"));
  EXPECT_TRUE(probe["policy"].is_string() && probe["policy"].get<std::string>().starts_with("default-src 'none'"))
      << probe["policy"];
  EXPECT_EQ(probe["outside"], "refused");
  EXPECT_EQ(probe["violations"], nlohmann::json::array({"connect-src"}));
  // The page's own first start went through the same bridge.
  const nlohmann::json onboarding = wait_for_store_key(*program, "onboarding_quelto");
  EXPECT_EQ(onboarding, nlohmann::json({{"isFirstTime", true}}));

  // The window shows the page, painted all over. Painting may trail the
  // page's notice by a few frames.
  const fs::path png = fs::path(QUELTO_PROGRAM_PATH).parent_path() / "desktop_window.png";
  std::optional<Screenshot> shot;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    shot = screen.capture_window();
    ASSERT_TRUE(shot) << "cannot read the screen";
    if (shot->shows_a_page()) break;
    ASSERT_TRUE(still_running(*program)) << program->out() << program->err();
  }
  ASSERT_TRUE(testing::save_png(*shot, png));
  EXPECT_TRUE(shot->shows_a_page()) << shot->colours() << " colours, " << shot->black_share() * 100
                                    << "% black; see " << png;

  // Alt+Space on the keyboard, as the user presses it: the window, shown
  // with the focus at start, is hidden; shown again with the focus; hidden;
  // shown. Each state is looked at once the page has handled the press, so
  // a hide followed by a quick re-show is seen as shown. The program notes
  // the first frame after each show by the shortcut.
  const testing::XWindow window = screen.find_window("Quelto");
  ASSERT_NE(window, testing::kNoWindow) << "no window titled Quelto";
  ASSERT_TRUE(eventually(*program, [&] { return screen.viewable(window) && screen.focused(window); }))
      << "the window has no focus at start";
  const bool expected_after[] = {false, true, false, true};
  for (int press = 1; press <= 4; ++press) {
    screen.press_alt_space();
    ASSERT_TRUE(wait_for_shortcuts(*program, press)) << "press " << press << "\n" << program->out();
    const bool shown = expected_after[press - 1];
    if (shown) {
      EXPECT_TRUE(eventually(*program, [&] { return screen.viewable(window) && screen.focused(window); }))
          << "not shown with the focus after press " << press;
    } else {
      EXPECT_FALSE(screen.viewable(window)) << "still shown after press " << press;
    }
  }
  EXPECT_TRUE(program->wait_for_output("ms after the shortcut", kStartLimit)) << program->out();

  // A click into another window takes the focus, and the page hides the
  // window on losing it.
  const testing::XWindow other = screen.open_other_window();
  ASSERT_TRUE(eventually(*program, [&] { return screen.viewable(other); }));
  screen.click(other);
  EXPECT_TRUE(eventually(*program, [&] { return screen.focused(other) && !screen.viewable(window); }))
      << "the window stays after a click elsewhere";

  // A page whose web process ends is loaded again, after a wait that grows
  // while it keeps ending.
  for (const char* wait : {"in 1 s", "in 2 s"}) {
    std::vector<pid_t> web;
    ASSERT_TRUE(eventually(*program, [&] { return !(web = testing::web_processes(dir_ / "home")).empty(); }));
    const size_t loads = testing::count(program->out(), "page loaded: ");
    for (pid_t pid : web) kill(pid, SIGKILL);
    EXPECT_TRUE(program->wait_for_output(std::string("loading the page again ") + wait, kStartLimit)) << program->out();
    EXPECT_TRUE(eventually(*program, [&] { return testing::count(program->out(), "page loaded: ") > loads; })) << program->out();
  }
  EXPECT_EQ(testing::count(program->out(), "loading the page again"), 2u) << program->out();

  // A later copy hands its arguments and folder over and ends.
  auto later = start({"--from-later-copy", "say \"hi\""});
  EXPECT_EQ(later->wait_for_exit(kEndLimit), 0) << later->out() << later->err();
  EXPECT_NE(later->out().find("handed over"), std::string::npos) << later->out();
  const std::string line = "quelto, [\"" + std::string(QUELTO_PROGRAM_PATH) +
                           R"(", "--from-later-copy", "say \"hi\""], )" + (dir_ / "work").string() + "\n";
  EXPECT_TRUE(program->wait_for_output(line, kStartLimit)) << program->out();
  const nlohmann::json notice = wait_for_store_key(*program, "probe-single-instance");
  EXPECT_EQ(notice, nlohmann::json::parse(R"({"args": [")" + std::string(QUELTO_PROGRAM_PATH) +
                                          R"(", "--from-later-copy", "say \"hi\""], "cwd": ")" +
                                          (dir_ / "work").string() + R"("})"));

  program->signal(SIGTERM);
  EXPECT_EQ(program->wait_for_exit(kEndLimit), 0) << program->out() << program->err();
  EXPECT_EQ(program->err().find("runtime error"), std::string::npos) << program->err();
}

}  // namespace
}  // namespace quelto::desktop_program
