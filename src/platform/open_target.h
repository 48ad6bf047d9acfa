// What the page may hand to the desktop opener: a file or folder on this
// machine, as a path or as a "file:" address naming one. Anything else the
// opener would take as an address to visit (a web address, "javascript:",
// "data:", another host's file), and so it is refused before the opener runs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quelto::platform {

// The local path that `target` names: the path itself, or the decoded path
// of a "file:" address without a host (or with "localhost") and without a
// query or fragment. An error text otherwise, and for a text holding a NUL
// byte, which the system would cut short.
std::expected<std::string, std::string> local_open_target(std::string_view target);

}  // namespace quelto::platform
