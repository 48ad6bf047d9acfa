// Where a damaged store of the program (the file index, the indexing
// records) is kept for inspection when a new one takes its place.
#pragma once

#include <filesystem>

namespace quelto::files {

// A name beside `folder` that nothing holds yet: "<folder>.unreadable-<s>"
// with the Unix seconds of now, and a counter when that is taken already.
std::filesystem::path aside_name_for(const std::filesystem::path& folder);

}  // namespace quelto::files
