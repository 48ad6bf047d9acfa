/*
 * Runs a query on a searcher by compiling it once into a weight, then asking that weight about one
 * document or adding up its count for each segment. The `Query` methods are defaults that forward
 * to the free functions.
 */
#include "index_engine/query/query.h"

#include "index_engine/core/doc_address.h"
#include "index_engine/core/searcher.h"

namespace korvane {

Result<Explanation> explain_query(const Query& query, const Searcher& searcher, uint32_t segment_ord, DocId doc) {
  // Checked before `segment_reader` is called and before any weight is built; with 3 segments,
  // ordinals 0 to 2 pass.
  if (segment_ord >= searcher.segment_readers().size()) {
    return std::unexpected(
        EngineError::invalid_argument("Segment ordinal " + std::to_string(segment_ord) + " is not in the searcher"));
  }
  const SegmentReader& reader = searcher.segment_reader(segment_ord);
  auto weight = query.weight(searcher, true);
  if (!weight) return std::unexpected(weight.error());
  return (*weight)->explain(reader, doc);
}

Result<size_t> count_query(const Query& query, const Searcher& searcher) {
  // With scoring off, a phrase check can stop at the first occurrence in each document.
  auto weight = query.weight(searcher, false);
  if (!weight) return std::unexpected(weight.error());
  size_t total = 0;
  for (const SegmentReader& reader : searcher.segment_readers()) {
    auto count = (*weight)->count(reader);
    if (!count) return std::unexpected(count.error());
    total += *count;
  }
  return total;
}

Result<Explanation> Query::explain(const Searcher& searcher, const DocAddress& address) const {
  return explain_query(*this, searcher, address.segment_ord, address.doc_id);
}

Result<size_t> Query::count(const Searcher& searcher) const { return count_query(*this, searcher); }

}  // namespace korvane
