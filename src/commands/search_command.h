// The body of `search`, the page's file search: an empty keyword lists the
// whole index ("*"), at most 100 hits, answered as a `SearchResult` object.
// A keyword longer than the longest path (`kMaxKeywordBytes`) can name no
// file, and is refused before the index is asked (so is an extension
// longer than a file name).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "src/commands/command_bodies.h"
#include "src/files/file_index_store.h"

namespace quelto::commands {

inline constexpr size_t kSearchLimit = 100;
inline constexpr size_t kMaxKeywordBytes = 4096;  // PATH_MAX
inline constexpr size_t kMaxExtensionBytes = 255;  // NAME_MAX

BodyResult<Json> search(files::FileIndexStore& store, const std::string& kw, std::optional<bool> is_dir,
                        std::optional<std::string> ext);

// Puts `search` over the store `store` gives (the process-wide file index
// unless told otherwise) into the table. The store is asked for on each call,
// so a store that cannot be opened fails each search, not start-up.
void register_search_command(CommandBodies& bodies,
                             std::function<files::FileIndexStore&()> store = files::idx_store);

}  // namespace quelto::commands
