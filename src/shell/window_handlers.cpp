#include "src/shell/window_handlers.h"

#include <utility>

#include "src/app/shell.h"
#include "src/app_info.h"

namespace quelto::shell {

std::expected<void, std::string> on_tray_item(WindowHost& host, std::string_view item_id) {
  if (item_id == kQuitItem) {
    host.exit_now(0);
    return {};
  }
  if (item_id != kToggleItem) return {};
  const std::expected<bool, std::string> visible = host.is_visible();
  if (!visible) return std::unexpected(visible.error());
  if (*visible) {
    host.hide();
    host.set_toggle_title("Show");
  } else {
    host.show();
    host.focus();
    host.set_toggle_title("Hide");
  }
  return {};
}

void hide_window(WindowHost& host) {
  host.hide();
  host.set_toggle_title("Show");
}

void show_window(WindowHost& host) {
  host.show();
  host.set_toggle_title("Hide");
}

bool hide_for_page(WindowHost& host) {
  const bool hidden = host.hide();
  host.set_toggle_title("Show");
  return hidden;
}

bool show_for_page(WindowHost& host) {
  const bool shown = host.show();
  host.set_toggle_title("Hide");
  return shown;
}

void WindowAtShortcut::focus_in() { lost_to_grab_while_visible_ = false; }

void WindowAtShortcut::focus_out(bool to_grab, bool visible) { lost_to_grab_while_visible_ = to_grab && visible; }

std::optional<bool> WindowAtShortcut::shown(const std::expected<bool, std::string>& visible_now) {
  const bool lost_to_grab = std::exchange(lost_to_grab_while_visible_, false);
  if (lost_to_grab || (visible_now && *visible_now)) return true;
  if (!visible_now) return std::nullopt;
  return false;
}

std::expected<void, std::string> on_shortcut(WindowHost& host, WindowAtShortcut& window,
                                             std::string_view accelerator) {
  nlohmann::ordered_json payload = {{"accelerator", accelerator}};
  if (const std::optional<bool> shown = window.shown(host.is_visible())) payload["shown"] = *shown;
  return host.emit("shortcut", payload);
}

std::expected<void, std::string> on_second_instance(WindowHost& host, std::ostream& out,
                                                    const app::SecondInstance& later) {
  out << app::second_instance_line(product_name(), later) << "\n" << std::flush;
  host.show();
  host.focus();
  host.set_toggle_title("Hide");
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["args"] = later.args;
  payload["cwd"] = later.cwd;
  return host.emit("single-instance", payload);
}

void register_window_commands(commands::CommandBodies& bodies) {
  const auto with_window = [](void (*handler)(WindowHost&)) {
    return [handler](app::AppHandle& app) -> commands::BodyResult<void> {
      auto* host = dynamic_cast<WindowHost*>(&app);
      if (!host) return std::unexpected(std::string("the window main does not exist"));
      handler(*host);
      return {};
    };
  };
  bodies.window.hide_window = with_window(hide_window);
  bodies.window.show_window = with_window(show_window);
}

}  // namespace quelto::shell
