// The desktop shell: a GTK window "main" holding a WebKitGTK web view that
// shows the embedded page over the program's own scheme, the page's bridge
// to the command table, the tray icon, the global shortcut and the desktop
// clipboard. Everything GTK runs on the thread that calls `run`, which is
// the main thread. The window is created at start, first shown once the
// page has drawn its first screen, and only hidden after, so showing it
// again is immediate and keeps the page as it was.
#pragma once

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/app/shell.h"
#include "src/shell/window_host.h"

namespace quelto::shell {

struct GtkShellOptions {
  std::string data_dir;            // the page store and the web view's data
  std::vector<std::string> args;   // the command line, for a relaunch
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

class GtkShell final : public app::Shell, public app::AppHandle, public WindowHost {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;

  std::expected<void, std::string> run(app::ShellContext& context) override;
  void request_stop() override;
  void on_second_instance(const app::SecondInstance& later, std::ostream& out) override;

  std::string_view identifier() const override;

  std::expected<bool, std::string> is_visible() override;
  bool show() override;
  bool hide() override;
  bool focus() override;
  bool set_toggle_title(std::string_view title) override;
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void exit_now(int code) override;

  // Whether there is a display for a window at all.
  static bool display_available();

  // Settles what GTK reads from the environment when it starts. Call while
  // the process has one thread only. Without a session bus of the
  // desktop's, GTK's accessibility bridge is left off: no accessibility bus
  // can be reached (the program's own bus activates nothing).
  static void prepare_process();

  // Whether the desktop gives a session bus (its address, or the user's bus
  // socket), not counting the program's own; nothing is started to find out.
  static bool session_bus_configured();

 private:
  struct Parts;

  void build(app::ShellContext& context);
  void shortcut_fired(const std::string& accelerator);
  void window_drawn();
  void first_screen_painted();
  void page_ended(int reason);
  void relaunch();

  GtkShellOptions options_;
  std::unique_ptr<Parts> parts_;
  std::atomic<bool> stop_requested_{false};
  std::optional<std::chrono::steady_clock::time_point> shortcut_at_;
  bool painted_ = false;
};

}  // namespace quelto::shell
