// The body of `get_currency_json_tauri`: the stored rate payloads as the text
// of a JSON array, read through the state connection under its lock.
#pragma once

#include <string>

#include "src/commands/command_bodies.h"

namespace quelto::commands {

BodyResult<std::string> get_currency_json_tauri(app::AppState& state);

// Puts the body above into the table.
void register_currency_command(CommandBodies& bodies);

}  // namespace quelto::commands
