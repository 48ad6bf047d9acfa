// The native side of the window "main" and the tray: the tray menu's two
// items, the window commands that keep the tray title in step, what the
// global shortcut tells the page of the window, and the running copy's
// answer to a later start. All run on the main thread.
//
// The title of "toggle" names the action the window's state allows; the tray
// still decides by the window's real visibility.
#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "src/app/instance_guard.h"
#include "src/commands/command_bodies.h"
#include "src/shell/window_host.h"

namespace quelto::shell {

inline constexpr std::string_view kToggleItem = "toggle";
inline constexpr std::string_view kQuitItem = "quit";

// A click on a tray menu item. "toggle": visible → hide and title "Show";
// hidden → show, focus and title "Hide". "quit": ends the process with 0.
// Other ids: nothing. An error text only when the window cannot tell
// whether it is visible.
std::expected<void, std::string> on_tray_item(WindowHost& host, std::string_view item_id);

// The commands `hide_window` and `show_window`: hide (title "Show") or show
// without focus (title "Hide"); failures are dropped.
void hide_window(WindowHost& host);
void show_window(WindowHost& host);

// The page's own hide and show (focus loss, Alt+Space): retitled as by the
// commands, so the tray item always names the action the window's state
// allows; true when the window did it.
bool hide_for_page(WindowHost& host);
bool show_for_page(WindowHost& host);

// Whether the window was shown when a global shortcut's key went down.
// Under a window manager the key's grab takes the focus from the window
// just before the key press arrives, and the page hides the window on that
// focus loss, possibly before the shortcut is handled. The X server sends
// the grab's focus loss and the key press on the program's own connection,
// in that order; judged in that order, the verdict rests on no timing.
class WindowAtShortcut {
 public:
  // Each focus change of the window, in the order the desktop sent them;
  // `visible`: whether the window was shown as the change arrived.
  void focus_in();
  void focus_out(bool to_grab, bool visible);

  // At the shortcut's key press, with the window's visibility then: shown
  // if visible, or if the last focus change was a focus lost to a grab
  // while visible. A grab's focus loss answers one press only. Unknown
  // (nullopt) when the window cannot tell and no such loss answers.
  std::optional<bool> shown(const std::expected<bool, std::string>& visible_now);

 private:
  bool lost_to_grab_while_visible_ = false;
};

// The global shortcut `accelerator` fired: sends the page the event
// "shortcut" {accelerator, shown}, "shown" left out when unknown, so that
// the page hides the window the user saw and shows it otherwise.
std::expected<void, std::string> on_shortcut(WindowHost& host, WindowAtShortcut& window,
                                             std::string_view accelerator);

// A later copy was started: prints the line to `out`, shows and focuses the
// window (titled "Hide"), then sends the event "single-instance" {args, cwd}
// to the page. Starting the program again is how a user brings back a
// window that no shortcut or tray can reach. An error text when the event
// cannot be sent.
std::expected<void, std::string> on_second_instance(WindowHost& host, std::ostream& out,
                                                    const app::SecondInstance& later);

// The bodies of `hide_window` and `show_window`: the calling window's handle
// is the desktop shell, which is the window host; under a shell without a
// window they fail with "the window main does not exist".
void register_window_commands(commands::CommandBodies& bodies);

}  // namespace quelto::shell
