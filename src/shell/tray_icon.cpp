#include "src/shell/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include "common/log.h"

namespace quelto::shell {
namespace {

constexpr std::string_view kTrayIconLog = "app::shell";

}  // namespace

TrayIcon::TrayIcon(const std::vector<app::TrayMenuItem>& items, bool session_bus, const std::string& icon_dir,
                   const std::string& icon_name, OnClick on_click)
    : on_click_(std::move(on_click)) {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const app::TrayMenuItem& item : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.title.c_str());
    g_object_set_data_full(G_OBJECT(widget), "quelto-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "quelto-item-id"));
                       static_cast<TrayIcon*>(self)->on_click_(id ? id : "");
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
    items_[item.id] = widget;
  }
  if (!session_bus) {
    log::warn(kTrayIconLog, "no tray icon: there is no session bus");
    return;
  }

  AppIndicator* indicator =
      app_indicator_new_with_path("com.quelto.dev", icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  icon_dir.c_str());
  app_indicator_set_title(indicator, "Quelto");
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  indicator_ = indicator;
}

bool TrayIcon::set_title(const std::string& item_id, const std::string& title) {
  auto found = items_.find(item_id);
  if (found == items_.end()) return false;
  gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), title.c_str());
  return true;
}

std::string TrayIcon::title(const std::string& item_id) const {
  auto found = items_.find(item_id);
  if (found == items_.end()) return {};
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(found->second));
  return label ? label : "";
}

}  // namespace quelto::shell
