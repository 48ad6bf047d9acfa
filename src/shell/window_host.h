// What the window, tray and single-instance handlers need of the running
// desktop: the window "main", the tray's "toggle" item, events to the page
// and the end of the process. The GTK shell implements it; tests use a fake.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quelto::shell {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Whether the window is shown; an error text when it cannot tell.
  virtual std::expected<bool, std::string> is_visible() = 0;
  // Each answers whether it worked; the handlers drop failures.
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool focus() = 0;
  virtual bool set_toggle_title(std::string_view title) = 0;
  // Sends `event` with `payload` to the page; an error text when it cannot.
  virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Ends the process at once with `code`; does not return in the real shell.
  virtual void exit_now(int code) = 0;
};

}  // namespace quelto::shell
