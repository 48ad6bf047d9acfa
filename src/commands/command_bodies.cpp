/*
 * Fills each command group with callables that fail, so a command without a registered body still
 * answers a text; an empty `std::function` would throw when called. Each entry is a `StandIn`
 * carrying its command's name, and `stand_in_bodies` gathers the groups into the full set that
 * modules then overwrite.
 */
#include "src/commands/command_bodies.h"

namespace quelto::commands {
namespace {

// A body of any signature that answers the stand-in text for `command`.
struct StandIn {
  // Views a string literal, which lives as long as the program, so copies kept inside a
  // `std::function` stay valid; a view of a temporary string would dangle.
  std::string_view command;
  // Accepts whatever arguments the signature passes and ignores them. The returned `unexpected`
  // holds only the error, so it converts to a `BodyResult` of any value type.
  template <class... Args>
  std::unexpected<std::string> operator()(Args&&...) const {
    return std::unexpected(not_available(command));
  }
};

}  // namespace

std::string not_available(std::string_view command) {
  return "command " + std::string(command) + " is not available yet";
}

CalculatorCommands stand_in_calculator_commands() {
  return {.do_calc = StandIn{"do_calc"}, .get_currency_json_tauri = StandIn{"get_currency_json_tauri"}};
}

FileSearchCommands stand_in_file_search_commands() { return {.search = StandIn{"search"}}; }

InstalledAppsCommands stand_in_installed_apps_commands() {
  return {.get_list_installed_apps = StandIn{"get_list_installed_apps"}, .launch_app = StandIn{"launch_app"}};
}

ProcessCommands stand_in_process_commands() {
  return {.get_all_processes = StandIn{"get_all_processes"},
          .stop_process_with_label = StandIn{"stop_process_with_label"},
          .open_file_with_powershell = StandIn{"open_file_with_powershell"}};
}

ClipboardCommands stand_in_clipboard_commands() {
  return {.get_clipboard_data = StandIn{"get_clipboard_data"},
          .select_clipboard_item = StandIn{"select_clipboard_item"}};
}

SystemCommands stand_in_system_commands() {
  return {.winreg_set = StandIn{"winreg_set"},
          .winreg_get = StandIn{"winreg_get"},
          .winreg_delete = StandIn{"winreg_delete"},
          .power_windows = StandIn{"power_windows"},
          .search_google = StandIn{"search_google"},
          .open_project_on_vscode = StandIn{"open_project_on_vscode"},
          .write_config = StandIn{"write_config"},
          .read_config = StandIn{"read_config"},
          .get_this_binary = StandIn{"get_this_binary"}};
}

WindowCommands stand_in_window_commands() {
  return {.hide_window = StandIn{"hide_window"}, .show_window = StandIn{"show_window"}};
}

CommandBodies stand_in_bodies() {
  // Designated initializers must follow the member order of the struct, and a group left out here
  // would hold empty functions.
  return {.calculator = stand_in_calculator_commands(),
          .file_search = stand_in_file_search_commands(),
          .installed_apps = stand_in_installed_apps_commands(),
          .processes = stand_in_process_commands(),
          .clipboard = stand_in_clipboard_commands(),
          .system = stand_in_system_commands(),
          .window = stand_in_window_commands()};
}

}  // namespace quelto::commands
