// The small synchronous services the page asks of the system: registry
// values under the current user's hive, the page's configuration file,
// power actions, a web search, opening a folder in the code editor, and the
// program's own path. Each body reaches the system only through the
// platform facilities it is given.
//
// Replies and printed lines:
//  - registry commands reply "success", the value's text, or the error text
//    ("<system message> (os error <code>)"); a failed set, delete or read
//    also prints "There was an error: <text>" to standard error, a read
//    prints "File content: <text>" to standard output; a key that cannot be
//    opened fails the call with the error text;
//  - write_config fails with "cannot resolve config directory",
//    "couldn't create config because: <error>" or "couldn't write file"
//    (with ": the configuration is longer than <n> bytes" past
//    `kMaxConfigBytes`, a size no page setting comes near);
//    read_config with "cannot resolve config directory" or
//    "couldn't read file because: <error>";
//  - power_windows, search_google and open_project_on_vscode fail with
//    "failed to execute process" when the program that does the work cannot
//    be started; a web search whose opener gives up later is told to the
//    program's open failures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/commands/command_bodies.h"
#include "src/platform/system_platform.h"

namespace quelto::commands {

// The setting that holds the web search engine's address (scheme and host);
// searches go to its path "/search" with the query key "q".
inline constexpr const char* kWebSearchUrlSetting = "QUELTO_WEB_SEARCH_URL";
inline constexpr std::string_view kDefaultWebSearchUrl = "https://www.google.com";
inline constexpr size_t kMaxConfigBytes = size_t{1} << 20;

// The bodies, over the given facilities. `web_search_url` gives the search
// engine's address on each call.
SystemCommands system_commands(const platform::SystemPlatform& platform,
                               std::function<std::string()> web_search_url = {});

// Puts the bodies into the table.
void register_system_commands(CommandBodies& bodies,
                              const platform::SystemPlatform& platform = platform::system_platform());

// The query text encoded as application/x-www-form-urlencoded: ASCII
// letters, digits and "*-._" stay, a blank becomes "+", every other byte of
// the UTF-8 text becomes "%" and two upper-case hexadecimal digits.
std::string form_urlencode(std::string_view text);

// The page's configuration file: "<identifier>/<identifier>.cfg" under the
// roaming application-data folder; nothing when that folder is unknown.
std::optional<std::filesystem::path> config_file_path(const platform::KnownFolders& folders,
                                                      std::string_view identifier);

}  // namespace quelto::commands
