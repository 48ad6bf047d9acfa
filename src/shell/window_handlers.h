// The native side of the window "main" and the tray: the tray menu's two
// items, the window commands that keep the tray title in step, and the
// running copy's answer to a later start. All run on the main thread.
//
// The title of "toggle" names the action the window's state allows; the tray
// still decides by the window's real visibility.
#pragma once

#include <expected>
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
