// The tray icon and its menu, through AppIndicator (a StatusNotifierItem,
// or the XEmbed tray where the desktop has no StatusNotifier host). A
// desktop session without a session bus has no tray at all: then nothing is
// shown and the program runs on without it (the log says so).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/app/shell_config.h"

namespace quelto::shell {

class TrayIcon {
 public:
  using OnClick = std::function<void(const std::string& item_id)>;

  // `icon_dir` holds "<icon_name>.svg" or ".png". Without a session bus
  // the menu exists but no icon is shown.
  TrayIcon(const std::vector<app::TrayMenuItem>& items, bool session_bus, const std::string& icon_dir,
           const std::string& icon_name, OnClick on_click);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  bool shown() const { return indicator_ != nullptr; }
  // False when there is no such item.
  bool set_title(const std::string& item_id, const std::string& title);
  // The item's title as the menu shows it.
  std::string title(const std::string& item_id) const;

 private:
  OnClick on_click_;
  GtkWidget* menu_ = nullptr;
  void* indicator_ = nullptr;  // AppIndicator*
  std::map<std::string, GtkWidget*> items_;
};

}  // namespace quelto::shell
