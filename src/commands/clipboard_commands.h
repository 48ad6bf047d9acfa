// The clipboard history commands: listing the history's text entries
// ({"data": [{"content", "timestamp"}]}, newest first, entries without text
// left out) and putting the text entry at a position of that list back on
// the clipboard. When the history cannot be read, "Error is: <why>" is
// printed and the list is null; selecting then does nothing. A position past
// the last text entry does nothing either. Both reply only once the history
// has been read in full.
#pragma once

#include "src/commands/command_bodies.h"
#include "src/platform/system_platform.h"

namespace quelto::commands {

ClipboardCommands clipboard_commands(const platform::SystemPlatform& platform);

// Puts the bodies into the table.
void register_clipboard_commands(CommandBodies& bodies,
                                 const platform::SystemPlatform& platform = platform::system_platform());

}  // namespace quelto::commands
