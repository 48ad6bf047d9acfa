// "meta.json", the commit point of an index folder: the committed segments
// with their document counts and deletes, the schema, the index settings,
// the opstamp of the last commit and an optional payload. The file is only
// ever replaced whole (the directory's atomic write), so a reader sees one
// version or the next, never a mixture.
//
// Written as two-space pretty JSON followed by one line feed:
//   {"index_settings": {...}, "segments": [{"segment_id": "<hyphenated>",
//    "max_doc": N, "deletes": null | {"num_deleted_docs": N, "opstamp": N}}],
//    "schema": [...], "opstamp": N, "payload": "..." (only when present)}
// Read strictly: one JSON value and nothing but white space after it; keys
// in any order, a key the record does not have or a known key twice
// refused, and a segment's "deletes" required; each record also accepted as
// an array of its values; faults are `DataCorruption` with the fault's line
// and column and the whole text. The file carries no checksum: a damaged
// key must not pass for a missing member that has a default.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "index_engine/common/error.h"
#include "index_engine/core/index_settings.h"
#include "index_engine/core/opstamp.h"
#include "index_engine/core/segment_meta.h"
#include "index_engine/schema/schema.h"

namespace korvane {

class Directory;

inline constexpr std::string_view kMetaFileName = "meta.json";

struct IndexMeta {
  IndexSettings index_settings;
  std::vector<SegmentMeta> segments;
  Schema schema;
  Opstamp opstamp = 0;
  std::optional<std::string> payload;
};

// The file's text: pretty JSON and one line feed.
std::string index_meta_to_text(const IndexMeta& meta);

// Reads "meta.json"; every segment it lists is tracked in `inventory` (flag
// clear). A failed read tracks nothing.
Result<IndexMeta> load_metas(const Directory& directory, const SegmentMetaInventory& inventory);

// Syncs the folder, then replaces "meta.json". Failures are `IoError`.
Result<void> save_metas(const IndexMeta& meta, const Directory& directory);

// The meta file of a new index: no segments, opstamp 0, no payload; the
// folder is synced once more afterwards.
Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings, const Directory& directory);

}  // namespace korvane
