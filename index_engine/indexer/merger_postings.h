// Postings and term dictionaries of a merged segment. Per indexed field the
// readers' dictionaries are walked together in key order; a term is written
// once with the postings of every reader that holds it, its documents
// renumbered and its deleted documents dropped. A term no live document
// holds is not written at all. For facet fields the step also records how
// each reader's term ordinals map to the new ones, for the facet columns.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/fieldnorm/fieldnorm_readers.h"
#include "index_engine/indexer/merger_doc_order.h"
#include "index_engine/postings/inverted_index_serializer.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/schema.h"
#include "index_engine/termdict/term_info.h"

namespace korvane {

// Per reader, indexed by that reader's term ordinal, the term's new ordinal
// (0 when the term was not written).
struct TermOrdinalMapping {
  std::vector<std::vector<TermOrdinal>> per_segment;

  TermOrdinal max_term_ord() const;
};

// The token total the new segment records for `field`: exact from readers
// without deletes, estimated from the live documents' norms (or, without
// norms, in proportion to the live documents) for the others.
Result<uint64_t> merged_total_num_tokens(std::span<const SegmentReader> readers, Field field);

Result<std::map<Field, TermOrdinalMapping>> merge_postings(std::span<const SegmentReader> readers,
                                                           const Schema& schema,
                                                           InvertedIndexSerializer& serializer,
                                                           const FieldNormReaders& new_fieldnorms,
                                                           const MergeDocIdMapping& mapping);

}  // namespace korvane
