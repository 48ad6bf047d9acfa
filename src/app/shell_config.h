// The shell configuration compiled into the program: the one window "main",
// the tray, the updater and the scopes the page may reach. Values fixed at
// build time, except the remote services' addresses and the updater's key,
// which are settings.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quelto::app {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 645;
  int height = 480;
  bool center = true;
  bool resizable = false;
  bool transparent = true;
  bool decorations = false;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool file_drop = true;
};

struct TrayMenuItem {
  std::string id;
  std::string title;
};

struct UpdaterConfig {
  bool active = true;
  bool dialog = false;  // the page drives checking and installing
  std::vector<std::string> endpoints;  // the update service's check address, when set
  std::optional<std::string> public_key;
  std::string windows_install_mode = "passive";
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::string tray_icon = "icons/32x32.png";
  bool tray_icon_is_template = false;
  bool tray_menu_on_left_click = true;
  std::vector<TrayMenuItem> tray_menu;  // "toggle" ("Hide"), then "quit" ("Quit")
  UpdaterConfig updater;
  std::vector<std::string> fs_scope;
  std::vector<std::string> http_scope;
};

inline constexpr const char* kUpdateCheckPath = "/api/quelto_check_update";

// The configuration; an error text when the version is not a semantic
// version or an updater endpoint is not a URL.
std::expected<ShellConfig, std::string> compiled_in_shell_config();

// "MAJOR.MINOR.PATCH", optionally followed by "-pre" and "+build".
bool is_semantic_version(std::string_view text);

}  // namespace quelto::app
