// Path and folder helpers of the file indexer. Paths are UTF-8 text.
#pragma once

#include <string>

namespace quelto::files {

// The program's per-user data folder: $QUELTO_DATA_DIR when set, otherwise
// the XDG data folder of the application ($XDG_DATA_HOME/quelto, by default
// ~/.local/share/quelto). Not created here. Throws when no folder can be
// named: the index, the key-value store, the preferences and the log all
// live below it.
std::string app_data_dir();

}  // namespace quelto::files
