// What the tests that show the program's window on a desktop share: a window
// manager on a test's own X server, and a view of that screen as a user has
// it (windows, focus, pixels, the keyboard and the pointer). X11's own
// headers stay in the source file: their macros (None, Status, Bool) would
// reach every file that includes this one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/tests/support/running_program.h"

struct _XDisplay;

namespace quelto::testing {

// Generous: a sanitizer build with a web engine starts slowly on a busy
// machine. A program that hangs fails at these instead of holding the run.
constexpr auto kDesktopStartLimit = std::chrono::minutes(3);
constexpr auto kDesktopEndLimit = std::chrono::minutes(1);
constexpr int kScreenWidth = 1280, kScreenHeight = 800, kWindowWidth = 645, kWindowHeight = 480;

// An X window id, as Xlib's `Window`.
using XWindow = unsigned long;
constexpr XWindow kNoWindow = 0;

// A small window manager on `display`, set up as a desktop would be in what
// the tests need: a click into a window focuses it, new windows get the
// focus, and no key of its own is bound.
constexpr const char* kQuietOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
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
  // `config` is the text of its configuration file; with none given, openbox
  // reads the machine's stock configuration (which binds Alt+Space to its
  // window menu).
  Openbox(const std::string& display, const std::filesystem::path& dir,
          std::optional<std::string> config = std::string(kQuietOpenboxConfig));
  ~Openbox();
  RunningProgram& program() { return *manager_; }

 private:
  std::unique_ptr<RunningProgram> manager_;
};

// The window's part of the screen, as RGB rows.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  // How many different colours the pixels have.
  size_t colours() const;
  // The share of pixels that are black: nothing was painted there.
  double black_share() const;
  // Painted all over (the rounded corners aside) with text, icons and
  // shading: many colours, almost no black.
  bool shows_a_page() const { return black_share() < 0.02 && colours() > 100; }
};

bool save_png(const Screenshot& shot, const std::filesystem::path& file);

class Screen {
 public:
  explicit Screen(const std::string& display);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool open() const { return x_ != nullptr; }

  // Presses and releases Alt+Space as a keyboard would.
  void press_alt_space() const;

  // Whether a window manager has taken the screen (it names its check
  // window on the root window).
  bool managed() const;

  // The program's window "main": the client window titled `title`, of the
  // window's size, wherever the window manager has put it.
  XWindow find_window(const std::string& title) const;

  bool viewable(XWindow w) const;

  // Whether the keyboard focus is on `w` or a window inside it.
  bool focused(XWindow w) const;

  // Another program's window at the top left, away from the centred one,
  // taking the focus when clicked.
  XWindow open_other_window() const;

  // Moves the pointer onto the middle of `w` and clicks there.
  void click(XWindow w) const;

  // The centred window's rectangle.
  std::optional<Screenshot> capture_window() const;

 private:
  XWindow window_property(XWindow w, unsigned long property) const;
  XWindow find_below(XWindow w, const std::string& title) const;

  _XDisplay* x_;
};

// Gives the program a moment (reading its output meanwhile); false once it
// has ended.
bool still_running(RunningProgram& program);

// Polls `condition` until it holds; false once the deadline passes or the
// program ends.
template <class Condition>
bool eventually(RunningProgram& program, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kDesktopStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    if (!still_running(program)) return condition();
  }
  return false;
}

// The program's web processes: those named so whose environment holds the
// test's own home folder.
std::vector<pid_t> web_processes(const std::filesystem::path& home);

// How often `part` occurs in `text`.
size_t count(const std::string& text, const std::string& part);

// Every process whose environment holds the home folder `home`: what the
// program started with its own home folder, and what those started, by
// whichever parent they ended up with.
std::vector<pid_t> processes_with_home(const std::filesystem::path& home);

// Once the program with the home folder `home` has ended: waits up to
// kDesktopEndLimit for what it started to end too, then names each process
// still left ("pid command line", a line each) and ends it, so that none
// reaches the next test. Empty when none is left.
std::string processes_outliving(const std::filesystem::path& home);

// The environment of the program with its window on `display`, for a test
// in `dir`: its own home ("home") and runtime folder ("runtime"), and the
// sanitizers set for the web engine, whose caches live until the process
// ends and whose known reports are suppressed.
std::map<std::string, std::string> desktop_program_environment(const std::filesystem::path& dir,
                                                               const std::string& display);

// The value under `key` in the page store file `store`, once the page has
// saved it; null when the program ends or the deadline passes first.
nlohmann::json wait_for_page_store_key(RunningProgram& program, const std::filesystem::path& store,
                                       const std::string& key);

}  // namespace quelto::testing
