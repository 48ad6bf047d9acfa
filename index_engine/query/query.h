// `Query`: the tree a caller builds, independent of any index. It is
// compiled once per searcher into a `Weight`; it is immutable once built and
// may be used from several threads at once.
//
// The searcher and document address are the index layer's.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "index_engine/common/error.h"
#include "index_engine/query/explanation.h"
#include "index_engine/query/type_identity.h"
#include "index_engine/query/weight.h"
#include "index_engine/schema/term.h"

namespace korvane {

class Searcher;
struct DocAddress;

class Query : public TypeIdentity<Query> {
 public:
  virtual ~Query() = default;

  virtual std::unique_ptr<Query> clone_query() const = 0;
  virtual std::string debug() const = 0;

  virtual Result<std::unique_ptr<Weight>> weight(const Searcher& searcher, bool scoring_enabled) const = 0;
  virtual Result<Explanation> explain(const Searcher& searcher, const DocAddress& address) const;
  // Matching live documents over the searcher.
  virtual Result<size_t> count(const Searcher& searcher) const;
  // Adds every term the query looks up: false for a plain term, true when
  // positions are needed. A term already present gets the new flag.
  virtual void query_terms(std::map<Term, bool>& terms) const { (void)terms; }
};

// The shared form of `explain`: the weight (built for scoring) explains the
// document `doc` of the searcher's segment `segment_ord`. An ordinal the
// searcher does not have is an `InvalidArgument`.
Result<Explanation> explain_query(const Query& query, const Searcher& searcher, uint32_t segment_ord, DocId doc);

// The shared form of `count`: a non-scoring weight counted segment by
// segment; the first failure ends the count.
Result<size_t> count_query(const Query& query, const Searcher& searcher);

}  // namespace korvane
