// The document order of a merged segment. Every live document of the merged
// segments gets a new number; deleted ones get none. Without a sort field,
// and with one when the segments' value ranges already follow each other,
// the segments' live documents are stacked one segment after another;
// otherwise they are interleaved by a k-way merge on the sort column. Either
// way each segment's documents keep their old relative order, which the
// later merge steps rely on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/index_settings.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/fastfield/codec_column_reader.h"
#include "index_engine/schema/schema.h"

namespace korvane {

// Where a document of the merged segment comes from: its number in its old
// segment and the ordinal of that segment's reader in the merger.
struct OldDocAddress {
  uint32_t doc = 0;
  uint32_t segment_ord = 0;
  bool operator==(const OldDocAddress&) const = default;
};

struct MergeDocIdMapping {
  // Entry n is the document that receives new number n.
  std::vector<OldDocAddress> new_to_old;
  // True when `new_to_old` is the plain stacking of the readers' live
  // documents in reader order.
  bool trivial = true;
};

// The readers reordered by the minimum their sort column records: a stable
// sort, increasing for Asc and decreasing for Desc.
Result<std::vector<SegmentReader>> order_readers_by_sort_min(std::vector<SegmentReader> readers,
                                                             const Schema& schema, const IndexSortByField& sort_by);

// Each reader's column of the sort field (slot 0), in reader order.
Result<std::vector<CodecColumnReader>> open_sort_columns(std::span<const SegmentReader> readers,
                                                         const Schema& schema, const IndexSortByField& sort_by);

Result<MergeDocIdMapping> build_merge_doc_id_mapping(std::span<const SegmentReader> readers, const Schema& schema,
                                                     const IndexSettings& settings);

// Per reader, indexed by old doc id, the new number of each live document;
// deleted documents stay absent.
std::vector<std::vector<std::optional<uint32_t>>> old_to_new_tables(const MergeDocIdMapping& mapping,
                                                                    std::span<const SegmentReader> readers);

// The documents of `reader` still alive; nothing when none was deleted.
inline std::optional<BitSetView> alive_of(const SegmentReader& reader) {
  if (!reader.alive_bitset()) return std::nullopt;
  return reader.alive_bitset()->bitset();
}

}  // namespace korvane
