// The process and file commands: listing the running processes in the text
// form the page reads (PowerShell's "Get-Process | Format-List" records),
// stopping every process of one exact name (never the program itself), and
// opening a file or folder with its associated program (a local path or a
// "file:" address naming one; any other address is refused before the
// opener runs). Opening answers once the opener runs; an opener that gives
// up later is told to the program's open failures. A system facility that
// cannot be reached fails the call with "failed to execute process".
#pragma once

#include "src/commands/command_bodies.h"
#include "src/platform/system_platform.h"

namespace quelto::commands {

ProcessCommands process_commands(const platform::SystemPlatform& platform);

// Puts the bodies into the table.
void register_process_commands(CommandBodies& bodies,
                               const platform::SystemPlatform& platform = platform::system_platform());

}  // namespace quelto::commands
