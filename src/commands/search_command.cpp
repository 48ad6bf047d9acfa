/*
 * Checks the sizes of a file search's inputs, runs it on the index and turns the hits into JSON.
 * The registered body checks before it fetches the store, and `search` checks again so that direct
 * callers meet the same limits. A refusal or a failed search comes back as error text.
 */
#include "src/commands/search_command.h"

#include <utility>

#include "common/log.h"
#include "src/files/file_index_search.h"

namespace quelto::commands {

namespace {

std::optional<std::string> oversized(const std::string& kw, const std::optional<std::string>& ext) {
  // Sizes count bytes, not characters, and the limit itself passes: 4096 bytes are accepted, 4097
  // refused. A missing extension is not checked.
  if (kw.size() > kMaxKeywordBytes)
    return "the search text is longer than " + std::to_string(kMaxKeywordBytes) + " bytes";
  if (ext && ext->size() > kMaxExtensionBytes)
    return "the extension is longer than " + std::to_string(kMaxExtensionBytes) + " bytes";
  return std::nullopt;
}

}  // namespace

BodyResult<Json> search(files::FileIndexStore& store, const std::string& kw, std::optional<bool> is_dir,
                        std::optional<std::string> ext) {
  if (auto refused = oversized(kw, ext)) return std::unexpected(std::move(*refused));
  log::info("app", "search kw :{}", kw);
  auto result = files::search_files(store, kw.empty() ? "*" : kw, kSearchLimit, is_dir, std::move(ext));
  if (!result) return std::unexpected(std::move(result.error()));
  return files::to_json(*result);
}

void register_search_command(CommandBodies& bodies, std::function<files::FileIndexStore&()> store) {
  bodies.file_search.search = [store = std::move(store)](const std::string& kw, std::optional<bool> is_dir,
                                                         std::optional<std::string> ext) -> BodyResult<Json> {
    // Refused before the store is asked for: that may open the index.
    if (auto refused = oversized(kw, ext)) return std::unexpected(std::move(*refused));
    return search(store(), kw, is_dir, std::move(ext));
  };
}

}  // namespace quelto::commands
