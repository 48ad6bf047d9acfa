// The user's exclusions (`exclude_index_path` of the preferences): path
// prefixes, compared byte for byte as the user wrote them with a path's
// normalised text. The walk does not enter a folder whose path starts with
// one: the folder itself is indexed, nothing below it is. What keeps the index
// current afterwards (the watcher, its rescans, the change journal) holds to
// the same, so that a new file below an excluded folder never shows up either.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelto::files {

// Whether nothing below the folder `path` is indexed.
bool excludes_below(std::string_view path, const std::vector<std::string>& exclude);

// Whether `path` lies below an excluded folder, where the walk never lists
// anything: the folder that holds it has its content excluded.
bool excludes_entry(std::string_view path, const std::vector<std::string>& exclude);

}  // namespace quelto::files
