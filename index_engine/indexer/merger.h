// `IndexMerger`: several segments of one index turned into one new segment.
// Opening decides which segments take part (those with a live document), in
// which order (by the sort column's minimum when the index is sorted), and
// refuses a merged segment that would not fit document numbers. The steps
// then copy per-document data of the readers into the new segment in the
// merge's document order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/index_settings.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fastfield/alive_bitset.h"
#include "index_engine/indexer/merger_doc_order.h"
#include "index_engine/indexer/segment_serializer.h"
#include "index_engine/schema/schema.h"
#include "index_engine/store/store_writer.h"

namespace korvane {

// The document count of a merged segment whose readers hold `total` live
// documents, or `InvalidArgument` when that many would overflow the signed
// document numbers (2^31 and more).
Result<uint32_t> merged_max_doc(uint64_t total);

class IndexMerger {
 public:
  // `alive_bitsets` holds one entry per segment (or is empty); a present
  // entry is applied on top of that segment's own deletes.
  static Result<IndexMerger> open(Schema schema, IndexSettings settings, std::span<const Segment> segments,
                                  std::span<const std::optional<AliveBitSet>> alive_bitsets = {});

  const std::vector<SegmentReader>& readers() const { return readers_; }
  uint32_t max_doc() const { return max_doc_; }

  // Writes the new segment through `serializer` and closes it; the result is
  // the new segment's document count. On failure the serializer is dropped
  // unclosed and the merged segments are untouched.
  Result<uint32_t> write(SegmentSerializer serializer) const;

  Result<MergeDocIdMapping> doc_id_mapping() const;
  // Writes the field norms of the new segment and closes the composite file.
  Result<void> write_fieldnorms(CompositeFileWriter fieldnorms, const MergeDocIdMapping& mapping) const;
  // Writes the stored documents of the new segment into `store`.
  Result<void> write_storable_fields(StoreWriter& store, const MergeDocIdMapping& mapping) const;

 private:
  IndexMerger(Schema schema, IndexSettings settings, std::vector<SegmentReader> readers, uint32_t max_doc)
      : schema_(std::move(schema)), settings_(std::move(settings)), readers_(std::move(readers)), max_doc_(max_doc) {}

  Schema schema_;
  IndexSettings settings_;
  std::vector<SegmentReader> readers_;  // position = segment ordinal
  uint32_t max_doc_ = 0;
};

}  // namespace korvane
