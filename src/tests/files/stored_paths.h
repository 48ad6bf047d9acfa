// What a file index holds, path by path, for tests that check that no path
// is stored twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/core/index.h"
#include "index_engine/core/searcher.h"
#include "index_engine/reader/index_reader.h"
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

// The same for the newest commit of the index in `folder`, which a running
// program keeps committing to; none while it cannot be read. The index is
// read from a copy (the engine opens a folder by its canonical path, which
// leads a path through /proc/<pid>/root back into the reader's own world):
// the meta file first, since the segments it names are kept until a later
// one replaces it. It is read as a snapshot: a reader that
// follows commits would leave a reload behind it.
inline std::optional<std::multiset<std::string>> stored_paths_of_copy(const std::filesystem::path& folder) {
  const testing::TempDir copy;
  std::error_code failed;
  std::filesystem::copy_file(folder / "meta.json", copy / "meta.json", failed);
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
    if (entry.path().filename() != "meta.json")
      std::filesystem::copy_file(entry.path(), copy.path() / entry.path().filename(), failed);
  if (failed) return std::nullopt;
  auto index = korvane::Index::open_in_dir(copy.path());
  if (!index) return std::nullopt;
  auto reader = korvane::IndexReaderBuilder(*index).reload_policy(korvane::ReloadPolicy::Manual).try_into_reader();
  if (!reader) return std::nullopt;
  try {
    return stored_paths(*reader->searcher());
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace quelto::files
