/*
 * Drives a real X display for tests: starts a window manager, finds windows by walking the X tree,
 * sends fake keys and clicks, and reads pixels back. Screen's methods share one display
 * connection, so open() has to be true before the others are called. Key presses, clicks and new
 * windows are only sent, not waited for, so a caller polls for their effect. The process helpers
 * read /proc instead and recognise a test's processes by the HOME value in their environment.
 */
#include "src/tests/support/desktop_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "common/testing/temp_dir.h"

namespace quelto::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Openbox::Openbox(const std::string& display, const fs::path& dir, std::optional<std::string> config) {
  std::vector<std::string> args;
  if (config) {
    // The file has to be complete before openbox starts below, as its path is passed on the
    // command line.
    write_file(dir / "openbox.xml", *config);
    args = {"--config-file", (dir / "openbox.xml").string()};
  }
  const std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"DISPLAY", display}, {"HOME", dir.string()}};
  manager_ = std::make_unique<RunningProgram>("/usr/bin/openbox", args, env, dir);
}

Openbox::~Openbox() {
  // Asks openbox to end; manager_ is destroyed right after this body, which kills and reaps it if
  // it has not been reaped yet.
  if (manager_) manager_->signal(SIGTERM);
}

size_t Screenshot::colours() const {
  std::set<uint32_t> seen;
  // Packs a pixel into one number: 255, 128, 0 becomes 0xff8000. The bound on i + 2 leaves out an
  // incomplete last pixel.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) seen.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return seen.size();
}

double Screenshot::black_share() const {
  size_t count = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) count += (rgb[i] | rgb[i + 1] | rgb[i + 2]) == 0;
  // A shot without pixels counts as all black, which avoids dividing by zero and makes
  // shows_a_page() false.
  return rgb.empty() ? 1.0 : static_cast<double>(count) / static_cast<double>(rgb.size() / 3);
}

bool save_png(const Screenshot& shot, const fs::path& file) {
  // The image borrows the pixels of `shot` instead of copying them, so `shot` must outlive it.
  // Rows have no padding, hence the stride of width * 3.
  GdkPixbuf* image = gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width, shot.height,
                                              shot.width * 3, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(image);
  return saved;
}

Screen::Screen(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
  // A window the test looks at may be gone by the time it asks (the program
  // makes and drops windows of its own): Xlib's own handler would end the
  // test's process for that. A failed request answers as "no such window".
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

Screen::~Screen() {
  if (x_) XCloseDisplay(x_);
}

void Screen::press_alt_space() const {
  const KeyCode alt = XKeysymToKeycode(x_, XK_Alt_L), space = XKeysymToKeycode(x_, XK_space);
  // Alt goes down first and up last, so the space key arrives with Alt held.
  XTestFakeKeyEvent(x_, alt, True, CurrentTime);
  XTestFakeKeyEvent(x_, space, True, CurrentTime);
  XTestFakeKeyEvent(x_, space, False, CurrentTime);
  XTestFakeKeyEvent(x_, alt, False, CurrentTime);
  XFlush(x_);
}

bool Screen::managed() const {
  return window_property(DefaultRootWindow(x_), XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False)) != None;
}

XWindow Screen::find_window(const std::string& title) const { return find_below(DefaultRootWindow(x_), title); }

bool Screen::viewable(XWindow w) const {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x_, w, &attributes) && attributes.map_state == IsViewable;
}

bool Screen::focused(XWindow w) const {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x_, &focus, &revert);
  // Climbs from the focused window towards the root, since the focus may sit on a child of `w`:
  // with the focus on such a child, the first round misses and the second finds `w`. None and
  // PointerRoot are special values, not windows to climb from.
  while (focus != None && focus != PointerRoot) {
    if (focus == w) return true;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, focus, &root, &parent, &children, &count)) return false;
    // Xlib allocates the list of children even though only the parent is wanted here.
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

XWindow Screen::open_other_window() const {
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

void Screen::click(XWindow w) const {
  int x = 0, y = 0;
  Window child = None;
  XWindowAttributes attributes{};
  XGetWindowAttributes(x_, w, &attributes);
  // The fake pointer motion takes root coordinates, while a window manager may have put `w` inside
  // a frame, so the middle is translated rather than computed from the window's own position. A
  // 200 by 120 window gives the point 100, 60 before translation.
  XTranslateCoordinates(x_, w, DefaultRootWindow(x_), attributes.width / 2, attributes.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
  XTestFakeButtonEvent(x_, 1, True, CurrentTime);
  XTestFakeButtonEvent(x_, 1, False, CurrentTime);
  XFlush(x_);
}

std::optional<Screenshot> Screen::capture_window() const {
  // Integer division gives left = 635 / 2 = 317 and top = 320 / 2 = 160. The pixels come from the
  // root window, so anything lying over this rectangle is captured too.
  const int left = (kScreenWidth - kWindowWidth) / 2, top = (kScreenHeight - kWindowHeight) / 2;
  XImage* image = XGetImage(x_, DefaultRootWindow(x_), left, top, kWindowWidth, kWindowHeight, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Screenshot shot;
  shot.width = kWindowWidth;
  shot.height = kWindowHeight;
  shot.rgb.reserve(static_cast<size_t>(kWindowWidth) * kWindowHeight * 3);
  for (int y = 0; y < kWindowHeight; ++y)
    for (int col = 0; col < kWindowWidth; ++col) {
      // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, the usual layout of
      // a 24-bit screen: 0x336699 gives 0x33, 0x66, 0x99.
      const unsigned long pixel = XGetPixel(image, col, y);
      shot.rgb.push_back(static_cast<uint8_t>((pixel >> 16) & 0xff));
      shot.rgb.push_back(static_cast<uint8_t>((pixel >> 8) & 0xff));
      shot.rgb.push_back(static_cast<uint8_t>(pixel & 0xff));
    }
  XDestroyImage(image);
  return shot;
}

XWindow Screen::window_property(XWindow w, unsigned long property) const {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  Window value = None;
  // Asks for a single 32-bit item of type WINDOW. Xlib hands format 32 data over as longs, which
  // is why it can be read as a Window. A missing property or another type leaves the answer None.
  if (XGetWindowProperty(x_, w, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success &&
      data && items == 1 && format == 32)
    value = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return value;
}

XWindow Screen::find_below(XWindow w, const std::string& title) const {
  char* name = nullptr;
  if (XFetchName(x_, w, &name) && name) {
    const bool match = title == name;
    XFree(name);
    XWindowAttributes attributes{};
    // The title alone does not settle it: a window of another width is passed over, and its
    // children are still searched.
    if (match && XGetWindowAttributes(x_, w, &attributes) && attributes.width == kWindowWidth) return w;
  }
  Window root = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x_, w, &root, &parent, &children, &count)) return None;
  Window found = None;
  // Depth first, stopping at the first match. A window that vanishes during the walk just yields
  // None for its branch.
  for (unsigned i = 0; i < count && found == None; ++i) found = find_below(children[i], title);
  if (children) XFree(children);
  return found;
}

// The wait also paces the polling loops that call this, and keeps the program's output pipes
// drained.
bool still_running(RunningProgram& program) { return !program.wait_for_exit(100ms).has_value(); }

namespace {

// Entries in environ end with a NUL and are compared whole, so HOME=/tmp/a does not match
// HOME=/tmp/ab. A file that cannot be read counts as no match.
bool has_home(const fs::path& proc_entry, const std::string& mark) {
  std::ifstream environ(proc_entry / "environ", std::ios::binary);
  std::string variable;
  while (std::getline(environ, variable, '\0'))
    if (variable == mark) return true;
  return false;
}

std::vector<pid_t> processes_matching(const fs::path& home, const char* command_name) {
  std::vector<pid_t> found;
  const std::string mark = "HOME=" + home.string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (command_name) {
      std::ifstream comm(entry.path() / "comm");
      std::string command;
      std::getline(comm, command);
      if (command != command_name) continue;
    }
    if (has_home(entry.path(), mark)) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

}  // namespace

// The kernel cuts the name in comm to 15 characters, so the last "s" of the process name is absent
// here.
std::vector<pid_t> web_processes(const fs::path& home) { return processes_matching(home, "WebKitWebProces"); }

std::vector<pid_t> processes_with_home(const fs::path& home) { return processes_matching(home, nullptr); }

std::string processes_outliving(const fs::path& home) {
  std::string left;
  const auto deadline = std::chrono::steady_clock::now() + kDesktopEndLimit;
  while (true) {
    // Each round starts afresh, so the result names only what the last look found.
    left.clear();
    for (pid_t pid : processes_with_home(home)) {
      std::string command;
      // Arguments in cmdline are separated by NULs, which become spaces to make the line readable.
      std::getline(std::ifstream(fs::path("/proc") / std::to_string(pid) / "cmdline"), command);
      std::replace(command.begin(), command.end(), '\0', ' ');
      left += std::to_string(pid) + " " + command.substr(0, 160) + "\n";
    }
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(20ms);  // between looks at /proc, not a wait for anything
  }
  // Looks again rather than using the list above, so a process started since then is ended as
  // well.
  for (pid_t pid : processes_with_home(home)) ::kill(pid, SIGKILL);
  return left;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa". `part` must not be empty, because the
  // search advances by its length.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::map<std::string, std::string> desktop_program_environment(const fs::path& dir, const std::string& display) {
  std::map<std::string, std::string> env = {
      {"HOME", (dir / "home").string()},
      {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"DISPLAY", display},
  };
  // Keeps options already set for the test run and appends to them: "a=1" becomes
  // "a=1:detect_leaks=0".
  const auto added = [](const char* name, const std::string& more) {
    const char* set = std::getenv(name);
    return set && *set ? std::string(set) + ":" + more : more;
  };
  env["ASAN_OPTIONS"] = added("ASAN_OPTIONS", "detect_leaks=0");
  env["UBSAN_OPTIONS"] = added("UBSAN_OPTIONS", "print_stacktrace=1:suppressions=" +
                                                    (source_dir() / "src" / "tests" / "program" / "webkit_ubsan.supp").string());
  return env;
}

nlohmann::json wait_for_page_store_key(RunningProgram& program, const fs::path& store, const std::string& key) {
  const auto deadline = std::chrono::steady_clock::now() + kDesktopStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(store, ec)) {
      // The file may be read while half written. With exceptions off, bad JSON gives a discarded
      // value that is no object, and the next round tries again.
      const auto values = nlohmann::json::parse(read_file(store), nullptr, false);
      if (values.is_object() && values.contains(key)) return values[key];
    }
    if (!still_running(program)) break;
  }
  return nullptr;
}

}  // namespace quelto::testing
