// The program with its window, on an X server of the test's own (Xvfb) with
// a window manager (openbox), as on a desktop: the window loads the embedded
// page, the page's calls through the bridge are answered, Alt+Space pressed
// on the keyboard hides and shows the window, a click into another window
// hides it, a later copy hands over and ends, and a screenshot of the window
// is left in the build folder for a person to look at.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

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
#include "src/tests/support/running_program.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: a sanitizer build with a web engine starts slowly on a busy
// machine. A program that hangs fails at these instead of holding the run.
constexpr auto kStartLimit = 3min;
constexpr auto kEndLimit = 1min;
constexpr int kScreenWidth = 1280, kScreenHeight = 800, kWindowWidth = 645, kWindowHeight = 480;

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
  const unopened = await post({ channel: "command", op: "invoke", name: "open_file_with_powershell",
                                args: { filePathToOpen: "@ODD_FILE@" } })
    .then(() => "opened", (e) => String(e && e.message !== undefined ? e.message : e));
  const version = await post({ channel: "app", op: "version" });
  const visible = await post({ channel: "window", op: "isVisible" });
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
  await record("probe", { binary, unknown, unopened, version, visible, title: document.title, newest, reselected, types, policy,
                          outside, violations });
});)";

// An X server of the test's own; it names its display on standard output.
class Xvfb {
 public:
  Xvfb() {
    const std::map<std::string, std::string> env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
    server_ = std::make_unique<testing::RunningProgram>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                                 "-nolisten", "tcp", "-nolisten", "unix-abstract"},
        env, fs::temp_directory_path());
    if (server_->wait_for_output("\n", kStartLimit)) display_ = ":" + server_->out().substr(0, server_->out().find('\n'));
  }
  ~Xvfb() {
    if (server_) server_->signal(SIGTERM);
  }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<testing::RunningProgram> server_;
  std::string display_;
};

// A small window manager on that server, set up as a desktop would be in
// what the test needs: a click into a window focuses it, new windows get the
// focus, and no key of its own is bound (its stock set binds Alt+Space).
constexpr const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

class Openbox {
 public:
  Openbox(const std::string& display, const fs::path& dir) {
    testing::write_file(dir / "openbox.xml", kOpenboxConfig);
    const std::map<std::string, std::string> env = {
        {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"DISPLAY", display}, {"HOME", dir.string()}};
    manager_ = std::make_unique<testing::RunningProgram>(
        "/usr/bin/openbox", std::vector<std::string>{"--config-file", (dir / "openbox.xml").string()}, env, dir);
  }
  ~Openbox() {
    if (manager_) manager_->signal(SIGTERM);
  }
  testing::RunningProgram& program() { return *manager_; }

 private:
  std::unique_ptr<testing::RunningProgram> manager_;
};

// The window's part of the screen, as RGB rows.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  // How many different colours the pixels have.
  size_t colours() const {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) seen.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return seen.size();
  }
  // The share of pixels that are black: nothing was painted there.
  double black_share() const {
    size_t count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) count += (rgb[i] | rgb[i + 1] | rgb[i + 2]) == 0;
    return rgb.empty() ? 1.0 : static_cast<double>(count) / static_cast<double>(rgb.size() / 3);
  }
  // Painted all over (the rounded corners aside) with text, icons and
  // shading: many colours, almost no black.
  bool shows_a_page() const { return black_share() < 0.02 && colours() > 100; }
};

class Screen {
 public:
  explicit Screen(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (x_) XCloseDisplay(x_);
  }
  bool open() const { return x_ != nullptr; }

  // Presses and releases Alt+Space as a keyboard would.
  void press_alt_space() const {
    const KeyCode alt = XKeysymToKeycode(x_, XK_Alt_L), space = XKeysymToKeycode(x_, XK_space);
    XTestFakeKeyEvent(x_, alt, True, CurrentTime);
    XTestFakeKeyEvent(x_, space, True, CurrentTime);
    XTestFakeKeyEvent(x_, space, False, CurrentTime);
    XTestFakeKeyEvent(x_, alt, False, CurrentTime);
    XFlush(x_);
  }

  // Whether a window manager has taken the screen (it names its check
  // window on the root window).
  bool managed() const {
    return window_property(DefaultRootWindow(x_), XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False)) != None;
  }

  // The program's window "main": the client window titled `title`, of the
  // window's size, wherever the window manager has put it.
  Window find_window(const std::string& title) const { return find_below(DefaultRootWindow(x_), title); }

  bool viewable(Window w) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x_, w, &attributes) && attributes.map_state == IsViewable;
  }

  // Whether the keyboard focus is on `w` or a window inside it.
  bool focused(Window w) const {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x_, &focus, &revert);
    while (focus != None && focus != PointerRoot) {
      if (focus == w) return true;
      Window root = None, parent = None, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(x_, focus, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }

  // Another program's window at the top left, away from the centred one,
  // taking the focus when clicked.
  Window open_other_window() const {
    const Window w = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 200, 120, 0, 0, 0xffffff);
    XStoreName(x_, w, "another program");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(x_, w, &hints);
    XMapWindow(x_, w);
    XFlush(x_);
    return w;
  }

  // Moves the pointer onto the middle of `w` and clicks there.
  void click(Window w) const {
    int x = 0, y = 0;
    Window child = None;
    XWindowAttributes attributes{};
    XGetWindowAttributes(x_, w, &attributes);
    XTranslateCoordinates(x_, w, DefaultRootWindow(x_), attributes.width / 2, attributes.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XFlush(x_);
  }

  // The centred window's rectangle.
  std::optional<Screenshot> capture_window() const {
    const int left = (kScreenWidth - kWindowWidth) / 2, top = (kScreenHeight - kWindowHeight) / 2;
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), left, top, kWindowWidth, kWindowHeight, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Screenshot shot;
    shot.width = kWindowWidth;
    shot.height = kWindowHeight;
    shot.rgb.reserve(static_cast<size_t>(kWindowWidth) * kWindowHeight * 3);
    for (int y = 0; y < kWindowHeight; ++y)
      for (int col = 0; col < kWindowWidth; ++col) {
        const unsigned long pixel = XGetPixel(image, col, y);
        shot.rgb.push_back(static_cast<uint8_t>((pixel >> 16) & 0xff));
        shot.rgb.push_back(static_cast<uint8_t>((pixel >> 8) & 0xff));
        shot.rgb.push_back(static_cast<uint8_t>(pixel & 0xff));
      }
    XDestroyImage(image);
    return shot;
  }

 private:
  Window window_property(Window w, Atom property) const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    Window value = None;
    if (XGetWindowProperty(x_, w, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success &&
        data && items == 1 && format == 32)
      value = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return value;
  }

  Window find_below(Window w, const std::string& title) const {
    char* name = nullptr;
    if (XFetchName(x_, w, &name) && name) {
      const bool match = title == name;
      XFree(name);
      XWindowAttributes attributes{};
      if (match && XGetWindowAttributes(x_, w, &attributes) && attributes.width == kWindowWidth) return w;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, w, &root, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) found = find_below(children[i], title);
    if (children) XFree(children);
    return found;
  }

  Display* x_;
};

bool save_png(const Screenshot& shot, const fs::path& file) {
  GdkPixbuf* image = gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width, shot.height,
                                              shot.width * 3, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(image);
  return saved;
}

// Gives the program a moment (reading its output meanwhile); false once it
// has ended.
bool still_running(testing::RunningProgram& program) { return !program.wait_for_exit(100ms).has_value(); }

class DesktopProgram : public ::testing::Test {
 protected:
  DesktopProgram() {
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
    // A file of a type nothing on the machine opens.
    testing::write_file(dir_ / "work" / "notes.quelto-odd", std::string("\x01\x02\x03\xff", 4));
    std::string probe = kProbe;
    probe.replace(probe.find("@ODD_FILE@"), 10, (dir_ / "work" / "notes.quelto-odd").string());
    testing::write_file(dir_ / "probe.js", probe);
  }

  fs::path store_file() const { return dir_ / "home" / ".local" / "share" / "quelto" / shell::kPageStoreFile; }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = {
        {"HOME", (dir_ / "home").string()},
        {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"DISPLAY", xvfb_.display()},
        {"QUELTO_PAGE_TEST_SCRIPT", (dir_ / "probe.js").string()},
    };
    // GTK, fontconfig and the web engine keep their caches until the
    // process ends: leak reports of the child would be theirs.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    env["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "detect_leaks=0";
    std::string ubsan = std::getenv("UBSAN_OPTIONS") ? std::getenv("UBSAN_OPTIONS") : "";
    env["UBSAN_OPTIONS"] = ubsan + (ubsan.empty() ? "" : ":") + "print_stacktrace=1:suppressions=" +
                           (testing::source_dir() / "src" / "tests" / "program" / "webkit_ubsan.supp").string();
    return env;
  }

  std::unique_ptr<testing::RunningProgram> start(std::vector<std::string> args = {}) const {
    return std::make_unique<testing::RunningProgram>(QUELTO_PROGRAM_PATH, args, environment(), dir_ / "work");
  }

  // The page store's value under `key`, once the page has saved it; polled
  // while the program runs, until the deadline.
  nlohmann::json wait_for_store_key(testing::RunningProgram& program, const std::string& key) const {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::exists(store_file(), ec)) {
        const auto store = nlohmann::json::parse(testing::read_file(store_file()), nullptr, false);
        if (store.is_object() && store.contains(key)) return store[key];
      }
      if (!still_running(program)) break;
    }
    return nullptr;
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
  Xvfb xvfb_;
  Openbox openbox_{xvfb_.display(), dir_.path()};
};

// The program's web processes: those named so whose environment holds the
// test's own home folder.
std::vector<pid_t> web_processes(const fs::path& home) {
  std::vector<pid_t> found;
  const std::string mark = "HOME=" + home.string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command != "WebKitWebProces") continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == mark) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Polls `condition` until it holds; false once the deadline passes or the
// program ends.
template <class Condition>
bool eventually(testing::RunningProgram& program, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    if (!still_running(program)) return condition();
  }
  return false;
}

TEST_F(DesktopProgram, ShowsThePageAnswersItsCallsAndTakesALaterCopysNotice) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
  Screen screen(xvfb_.display());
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
  // xdg-open has nothing to open it with, and says so.
  EXPECT_EQ(probe["unopened"], "no method available for opening '" + (dir_ / "work" / "notes.quelto-odd").string() + "'");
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
  ASSERT_TRUE(save_png(*shot, png));
  EXPECT_TRUE(shot->shows_a_page()) << shot->colours() << " colours, " << shot->black_share() * 100
                                    << "% black; see " << png;

  // Alt+Space on the keyboard, as the user presses it: the window, shown
  // with the focus at start, is hidden; shown again with the focus; hidden;
  // shown. Each state is looked at once the page has handled the press, so
  // a hide followed by a quick re-show is seen as shown. The program notes
  // the first frame after each show by the shortcut.
  const Window window = screen.find_window("Quelto");
  ASSERT_NE(window, None) << "no window titled Quelto";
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
  const Window other = screen.open_other_window();
  ASSERT_TRUE(eventually(*program, [&] { return screen.viewable(other); }));
  screen.click(other);
  EXPECT_TRUE(eventually(*program, [&] { return screen.focused(other) && !screen.viewable(window); }))
      << "the window stays after a click elsewhere";

  // A page whose web process ends is loaded again, after a wait that grows
  // while it keeps ending.
  for (const char* wait : {"in 1 s", "in 2 s"}) {
    std::vector<pid_t> web;
    ASSERT_TRUE(eventually(*program, [&] { return !(web = web_processes(dir_ / "home")).empty(); }));
    const size_t loads = count(program->out(), "page loaded: ");
    for (pid_t pid : web) kill(pid, SIGKILL);
    EXPECT_TRUE(program->wait_for_output(std::string("loading the page again ") + wait, kStartLimit)) << program->out();
    EXPECT_TRUE(eventually(*program, [&] { return count(program->out(), "page loaded: ") > loads; })) << program->out();
  }
  EXPECT_EQ(count(program->out(), "loading the page again"), 2u) << program->out();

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
}  // namespace quelto
