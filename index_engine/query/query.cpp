#include "index_engine/query/query.h"

#include "index_engine/core/searcher.h"

namespace korvane {

Result<Explanation> Query::explain(const Searcher& searcher, const DocAddress& address) const {
  // Addresses come from this searcher's results; another one's ordinal is
  // refused rather than read out of range.
  if (address.segment_ord >= searcher.segment_readers().size()) {
    return std::unexpected(EngineError::invalid_argument("Segment ordinal " + std::to_string(address.segment_ord) +
                                                         " is not one of the searcher's"));
  }
  return explain_query(*this, searcher, address.segment_ord, address.doc_id);
}

Result<size_t> Query::count(const Searcher& searcher) const { return count_query(*this, searcher); }

}  // namespace korvane
