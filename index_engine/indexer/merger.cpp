#include "index_engine/indexer/merger.h"

#include <string>
#include <utility>

#include "index_engine/indexer/merger_fieldnorms.h"
#include "index_engine/indexer/merger_store.h"

namespace korvane {

Result<uint32_t> merged_max_doc(uint64_t total) {
  constexpr uint64_t kLimit = uint64_t{1} << 31;
  if (total >= kLimit) {
    return std::unexpected(EngineError::invalid_argument("The segment resulting from this merge would have " +
                                                         std::to_string(total) + " docs,which exceeds the limit " +
                                                         std::to_string(kLimit) + "."));
  }
  return static_cast<uint32_t>(total);
}

Result<IndexMerger> IndexMerger::open(Schema schema, IndexSettings settings, std::span<const Segment> segments,
                                      std::span<const std::optional<AliveBitSet>> alive_bitsets) {
  std::vector<SegmentReader> readers;
  for (size_t i = 0; i < segments.size(); ++i) {
    const SegmentMeta& meta = segments[i].meta();
    if (meta.max_doc() == meta.num_deleted_docs()) continue;
    std::optional<AliveBitSet> alive = i < alive_bitsets.size() ? alive_bitsets[i] : std::nullopt;
    auto reader = SegmentReader::open(segments[i], std::move(alive));
    if (!reader) return std::unexpected(std::move(reader.error()));
    readers.push_back(std::move(*reader));
  }
  if (settings.sort_by_field) {
    auto ordered = order_readers_by_sort_min(std::move(readers), schema, *settings.sort_by_field);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    readers = std::move(*ordered);
  }
  uint64_t total = 0;
  for (const SegmentReader& reader : readers) total += reader.num_docs();
  auto max_doc = merged_max_doc(total);
  if (!max_doc) return std::unexpected(std::move(max_doc.error()));
  return IndexMerger(std::move(schema), std::move(settings), std::move(readers), *max_doc);
}

Result<MergeDocIdMapping> IndexMerger::doc_id_mapping() const {
  return build_merge_doc_id_mapping(readers_, schema_, settings_);
}

Result<void> IndexMerger::write_fieldnorms(CompositeFileWriter fieldnorms, const MergeDocIdMapping& mapping) const {
  return merge_fieldnorms(readers_, schema_, std::move(fieldnorms), mapping);
}

Result<void> IndexMerger::write_storable_fields(StoreWriter& store, const MergeDocIdMapping& mapping) const {
  return merge_stored_documents(readers_, settings_.docstore_compression, store, mapping);
}

}  // namespace korvane
