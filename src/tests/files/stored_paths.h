// What a file index holds, path by path, for tests that check that no path
// is stored twice.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "index_engine/core/searcher.h"
#include "src/files/file_index_store.h"

namespace quelto::files {

// The stored path of every live document the searcher sees, each as often as
// it is stored. Throws when a document cannot be read.
inline std::multiset<std::string> stored_paths(const korvane::Searcher& searcher) {
  std::multiset<std::string> paths;
  for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    korvane::DocIdsAlive alive = searcher.segment_reader(ord).doc_ids_alive();
    while (std::optional<uint32_t> doc = alive.next()) {
      korvane::Result<korvane::Document> stored = searcher.doc(korvane::DocAddress{ord, *doc});
      if (!stored) throw std::runtime_error(stored.error().display());
      const std::vector<uint8_t>* path = stored->get_first(FileIndexFields{}.path)->as_bytes();
      paths.emplace(path->begin(), path->end());
    }
  }
  return paths;
}

// The same for the newest commit of `index`.
inline std::multiset<std::string> stored_paths(const FileIndexStore& index) { return stored_paths(*index.searcher()); }

}  // namespace quelto::files
