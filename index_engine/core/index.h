// `Index`: the handle over one index folder. It binds the folder's managed
// directory, the schema, the settings, the analyser registry, the executor
// of per-segment work and the inventory of live segment metas. Writers,
// readers and segments each hold a clone; a clone is cheap and shares
// everything but its copy of the settings, so all clones see the same
// segments, analysers and inventory.
//
// The index remembers neither the opstamp nor the payload of the meta file:
// whoever needs them reads the file again. Opening takes no lock and opens
// no segment file; a segment written by another index format is refused
// only when one of its files is read.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/executor.h"
#include "index_engine/core/index_meta.h"
#include "index_engine/core/index_settings.h"
#include "index_engine/core/segment_meta.h"
#include "index_engine/directory/managed_directory.h"
#include "index_engine/schema/schema.h"
#include "index_engine/tokenizer/tokenizer_manager.h"

namespace korvane {

class Segment;

class Index {
 public:
  // Opens the index the folder holds (reads ".managed.json" and "meta.json").
  static Result<Index> open_in_dir(const Path& directory_path);
  // Whether the directory holds "meta.json".
  static std::expected<bool, OpenReadError> exists(const Directory& directory);
  // Default analysers and the single-thread executor.
  static Index create_from_metas(ManagedDirectory directory, const IndexMeta& metas, SegmentMetaInventory inventory);

  // The meta file read afresh, its segments tracked in this index's
  // inventory.
  Result<IndexMeta> load_metas() const;
  // The segments of the meta file, in file order.
  Result<std::vector<SegmentMeta>> searchable_segment_metas() const;
  // A segment with a fresh random id and an empty meta (temporary-store
  // flag set).
  Segment new_segment() const;

  const IndexSettings& settings() const { return settings_; }
  Schema schema() const { return schema_; }
  const ManagedDirectory& directory() const { return directory_; }
  const TokenizerManager& tokenizers() const { return tokenizers_; }
  const Executor& executor() const { return *executor_; }
  const SegmentMetaInventory& inventory() const { return inventory_; }

 private:
  Index(IndexSettings settings, ManagedDirectory directory, Schema schema, SegmentMetaInventory inventory)
      : settings_(std::move(settings)),
        directory_(std::move(directory)),
        schema_(std::move(schema)),
        executor_(std::make_shared<Executor>(Executor::single_thread())),
        inventory_(std::move(inventory)) {}

  IndexSettings settings_;
  ManagedDirectory directory_;
  Schema schema_;
  std::shared_ptr<const Executor> executor_;
  TokenizerManager tokenizers_;
  SegmentMetaInventory inventory_;
};

// The settings and schema of an index about to be created.
class IndexBuilder {
 public:
  IndexBuilder() = default;

  IndexBuilder& settings(IndexSettings settings);
  IndexBuilder& schema(Schema schema);
  // `IndexBuilderMissingArgument("schema")` when none was given.
  Result<Schema> get_schema() const;

  // Creates a new index in an existing folder that holds no "meta.json":
  // writes the first meta file (no segments, opstamp 0) and returns the
  // index. A folder that already holds an index is left untouched
  // (`IndexAlreadyExists`).
  Result<Index> create_in_dir(const Path& directory_path) const;

 private:
  IndexSettings settings_;
  std::optional<Schema> schema_;
};

}  // namespace korvane
