// The system-wide shortcut the page registers ("Alt+Space"), grabbed on the
// X11 root window through keybinder. Elsewhere (Wayland) there is no global
// grab for a program to take: registering fails and the log says so; the
// tray still shows and hides the window.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>

namespace quelto::shell {

class GlobalShortcuts {
 public:
  // `fired` gets the accelerator in the page's form; main thread.
  explicit GlobalShortcuts(std::function<void(const std::string& accelerator)> fired);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Registering the same accelerator again is success.
  std::expected<void, std::string> add(const std::string& accelerator);

 private:
  struct Binding {
    GlobalShortcuts* owner;
    std::string accelerator;
    std::string keystring;
  };
  std::function<void(const std::string&)> fired_;
  bool available_ = false;
  std::map<std::string, Binding*> bindings_;
};

}  // namespace quelto::shell
