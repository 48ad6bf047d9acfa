// The bodies behind the command table, grouped by the module that provides
// them. Every group starts as stand-ins that answer
// "command <name> is not available yet"; a module registers its real bodies
// by assigning its group (or single members) before the dispatcher is
// built. A body answers its result or the text of its failure; a body that
// throws is answered with the exception's text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/commands/reply.h"

namespace quelto::app {
struct AppState;
class AppHandle;
}  // namespace quelto::app

namespace quelto::commands {

struct CalculatorCommands {
  // The page's calculator card: a list of texts.
  std::function<BodyResult<std::vector<std::string>>(const std::string& query_str, app::AppState&)> do_calc;
  // The stored rate payloads as the text of a JSON array.
  std::function<BodyResult<std::string>(app::AppState&)> get_currency_json_tauri;
};

struct FileSearchCommands {
  // A `SearchResult` object.
  std::function<BodyResult<Json>(const std::string& kw, std::optional<bool> is_dir, std::optional<std::string> ext)>
      search;
};

struct InstalledAppsCommands {
  // A JSON array of `DataFromPowershellWithIcon` objects.
  std::function<BodyResult<Json>(app::AppState&)> get_list_installed_apps;
  std::function<BodyResult<void>(const std::string& some_id)> launch_app;
};

struct ProcessCommands {
  std::function<BodyResult<std::string>()> get_all_processes;
  std::function<BodyResult<std::string>(const std::string& label)> stop_process_with_label;
  std::function<BodyResult<void>(const std::string& file_path_to_open)> open_file_with_powershell;
};

struct ClipboardCommands {
  // The clipboard-history object, or null when the history cannot be read.
  std::function<BodyResult<Json>()> get_clipboard_data;
  std::function<BodyResult<void>(size_t clipboard_item_index)> select_clipboard_item;
};

struct SystemCommands {
  // The registry commands answer "success", the value, or the error text.
  std::function<BodyResult<std::string>(const std::string& sub_key, const std::string& set_key,
                                        const std::string& value)>
      winreg_set;
  std::function<BodyResult<std::string>(const std::string& sub_key, const std::string& value)> winreg_get;
  std::function<BodyResult<std::string>(const std::string& sub_key, const std::string& set_key)> winreg_delete;
  std::function<BodyResult<void>(const std::string& action)> power_windows;
  std::function<BodyResult<void>(const std::string& query)> search_google;
  std::function<BodyResult<void>(const std::string& path_for_code)> open_project_on_vscode;
  std::function<BodyResult<void>(const std::string& content, app::AppHandle&)> write_config;
  std::function<BodyResult<std::string>(app::AppHandle&)> read_config;
  // The program file's path, as bytes; the reply refuses text that is not UTF-8.
  std::function<BodyResult<std::string>()> get_this_binary;
};

struct WindowCommands {
  std::function<BodyResult<void>(app::AppHandle&)> hide_window;
  std::function<BodyResult<void>(app::AppHandle&)> show_window;
};

struct CommandBodies {
  CalculatorCommands calculator;
  FileSearchCommands file_search;
  InstalledAppsCommands installed_apps;
  ProcessCommands processes;
  ClipboardCommands clipboard;
  SystemCommands system;
  WindowCommands window;
};

// The reply text of a stand-in: "command <name> is not available yet".
std::string not_available(std::string_view command);

CalculatorCommands stand_in_calculator_commands();
FileSearchCommands stand_in_file_search_commands();
InstalledAppsCommands stand_in_installed_apps_commands();
ProcessCommands stand_in_process_commands();
ClipboardCommands stand_in_clipboard_commands();
SystemCommands stand_in_system_commands();
WindowCommands stand_in_window_commands();

// Every group as stand-ins.
CommandBodies stand_in_bodies();

}  // namespace quelto::commands
