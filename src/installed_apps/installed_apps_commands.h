// The installed-applications commands: `get_list_installed_apps` answers
// the cached list (read under the state connection's lock, so the page
// never waits for the refresh), `launch_app` starts an application by the
// id the page sends, whose backslashes the page turned into "/", and
// answers once its starter runs: a starter that gives up later is told to
// the program's open failures.
#pragma once

#include "src/commands/command_bodies.h"
#include "src/platform/installed_apps.h"

namespace quelto::installed_apps {

commands::InstalledAppsCommands installed_apps_commands(platform::InstalledApps& apps);

// Puts the bodies, over the running machine's applications, into the table.
void register_installed_apps_commands(commands::CommandBodies& bodies);

// The AppID the page meant: every "/" turned back into "\".
std::string app_id_from_page(std::string_view some_id);

}  // namespace quelto::installed_apps
