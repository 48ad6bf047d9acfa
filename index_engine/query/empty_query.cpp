/*
 * Gives the matching-nothing weight, whatever the searcher or scoring flag.
 */
#include "index_engine/query/empty_query.h"

namespace korvane {

Result<std::unique_ptr<Weight>> EmptyQuery::weight(const Searcher&, bool) const {
  return std::unique_ptr<Weight>(std::make_unique<EmptyWeight>());
}

}  // namespace korvane
