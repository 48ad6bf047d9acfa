/*
 * Matches each document id below the segment's `max_doc`. The query makes a weight, which either
 * builds a scorer carrying the boost or answers directly from the id range.
 */
#include "index_engine/query/all_query.h"

#include "index_engine/core/segment_reader.h"

namespace korvane {

Result<std::unique_ptr<Weight>> AllQuery::weight(const Searcher&, bool) const {
  return std::unique_ptr<Weight>(std::make_unique<AllWeight>());
}

Result<std::unique_ptr<Scorer>> AllWeight::scorer(const SegmentReader& reader, Score boost) const {
  return std::unique_ptr<Scorer>(std::make_unique<AllScorer>(reader.max_doc(), boost));
}

Result<Explanation> AllWeight::explain(const SegmentReader& reader, DocId doc) const {
  if (doc >= reader.max_doc()) return std::unexpected(does_not_match(doc));
  return Explanation::make("AllQuery", 1.0f);
}

// Leaves out deleted documents by testing each id; without an alive bitset, `max_doc` is the
// count.
Result<uint32_t> AllWeight::count(const SegmentReader& reader) const {
  if (const auto& alive = reader.alive_bitset()) {
    uint32_t count = 0;
    for (DocId doc = 0; doc < reader.max_doc(); ++doc) count += alive->is_alive(doc) ? 1 : 0;
    return count;
  }
  return reader.max_doc();
}

// The alive bitset is not consulted, so the callback receives deleted ids too.
Result<void> AllWeight::for_each(const SegmentReader& reader, const VisitCallback& callback) const {
  for (DocId doc = 0; doc < reader.max_doc(); ++doc) callback(doc, 1.0f);
  return {};
}

}  // namespace korvane
