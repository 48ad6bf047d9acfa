/*
 * Merges segments in two phases. Opening picks and checks the sources, fixes their order and the
 * resulting document count; writing then produces norms, postings, fast fields and stored
 * documents, and closes the serializer. One document mapping, computed at the start of writing, is
 * passed to all four steps so that a document has the same number in each of them. The steps
 * depend on each other: postings read back the finished norms, and fast fields use the facet
 * ordinals that the postings step returns.
 */
#include "index_engine/indexer/merger.h"

#include <string>
#include <utility>

#include "common/log.h"
#include "index_engine/fieldnorm/fieldnorm_readers.h"
#include "index_engine/indexer/merger_fast_fields.h"
#include "index_engine/indexer/merger_fieldnorms.h"
#include "index_engine/indexer/merger_postings.h"
#include "index_engine/indexer/merger_store.h"

namespace korvane {
namespace {

constexpr std::string_view kMergerLog = "korvane::indexer::merger";

// The norms just written, which the postings need for their block maxima.
Result<FieldNormReaders> read_new_fieldnorms(const Segment& segment) {
  auto file = segment.open_read(SegmentComponent::FieldNorms);
  if (!file) return std::unexpected(EngineError(std::move(file.error())));
  return FieldNormReaders::open(*file);
}

}  // namespace

// A total of 2147483647 passes and 2147483648 is refused, so the narrowing below cannot lose bits.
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
    // Skips empty segments and those whose own deletes cover every document, for example 5 of 5,
    // before their files are checked or opened. Deletes from `alive_bitsets` are not considered
    // here, so a segment emptied only by them still gets a reader.
    if (meta.max_doc() == meta.num_deleted_docs()) continue;
    // Whatever is damaged in a source would be copied into the new segment
    // as if it were data: every file is checked before anything is read.
    if (auto verified = segments[i].verify_checksums(); !verified) return std::unexpected(std::move(verified.error()));
    // Looked up by the position in `segments`, not in `readers`, as skipped segments make the two
    // differ. With no entry at that position, only the segment's own deletes apply.
    std::optional<AliveBitSet> alive = i < alive_bitsets.size() ? alive_bitsets[i] : std::nullopt;
    auto reader = SegmentReader::open(segments[i], std::move(alive));
    if (!reader) return std::unexpected(std::move(reader.error()));
    readers.push_back(std::move(*reader));
  }
  // Reordering must come before the merger is built, because a reader's position becomes its
  // segment ordinal.
  if (settings.sort_by_field) {
    auto ordered = order_readers_by_sort_min(std::move(readers), schema, *settings.sort_by_field);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    readers = std::move(*ordered);
  }
  // Summed in 64 bits so that the limit check sees the true total: two readers of 2^31 documents
  // would wrap to 0 in 32 bits.
  uint64_t total = 0;
  for (const SegmentReader& reader : readers) total += reader.num_docs();
  auto max_doc = merged_max_doc(total);
  if (!max_doc) return std::unexpected(std::move(max_doc.error()));
  return IndexMerger(std::move(schema), std::move(settings), std::move(readers), *max_doc);
}

Result<uint32_t> IndexMerger::write(SegmentSerializer serializer) const {
  auto mapping = doc_id_mapping();
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  quelto::log::debug(kMergerLog, "write-fieldnorms");
  if (std::optional<CompositeFileWriter> fieldnorms = serializer.extract_fieldnorms_serializer()) {
    // The composite file is handed over and closed by this call, which makes it readable for the
    // next step.
    if (auto written = write_fieldnorms(std::move(*fieldnorms), *mapping); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  quelto::log::debug(kMergerLog, "write-postings");
  auto new_fieldnorms = read_new_fieldnorms(serializer.segment());
  if (!new_fieldnorms) return std::unexpected(std::move(new_fieldnorms.error()));
  // The returned ordinals are moved into the fast-field step below, so these two steps cannot
  // change places.
  auto facet_ordinals =
      merge_postings(readers_, schema_, serializer.postings_serializer(), *new_fieldnorms, *mapping);
  if (!facet_ordinals) return std::unexpected(std::move(facet_ordinals.error()));
  quelto::log::debug(kMergerLog, "write-fastfields");
  if (auto written = merge_fast_fields(readers_, schema_, serializer.fast_field_serializer(),
                                       std::move(*facet_ordinals), *mapping);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  quelto::log::debug(kMergerLog, "write-storagefields");
  if (auto written = write_storable_fields(serializer.store_writer(), *mapping); !written) {
    return std::unexpected(std::move(written.error()));
  }
  quelto::log::debug(kMergerLog, "close-serializer");
  // Comes last and consumes the serializer; an earlier return leaves it unclosed.
  if (auto closed = std::move(serializer).close(); !closed) return std::unexpected(std::move(closed.error()));
  // The count fixed when the merger was opened, not one tallied during the writing.
  return max_doc_;
}

Result<MergeDocIdMapping> IndexMerger::doc_id_mapping() const {
  // The mapping refers to readers by their order here, so it is valid only with this merger's
  // `readers_`.
  return build_merge_doc_id_mapping(readers_, schema_, settings_);
}

Result<void> IndexMerger::write_fieldnorms(CompositeFileWriter fieldnorms, const MergeDocIdMapping& mapping) const {
  return merge_fieldnorms(readers_, schema_, std::move(fieldnorms), mapping);
}

Result<void> IndexMerger::write_storable_fields(StoreWriter& store, const MergeDocIdMapping& mapping) const {
  return merge_stored_documents(readers_, settings_.docstore_compression, store, mapping);
}

}  // namespace korvane
