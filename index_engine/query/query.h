// `Query`: the tree a caller builds, independent of any index. It is
// compiled once per searcher into a `Weight`; it is immutable once built and
// may be used from several threads at once.
//
// The searcher and document address are the index layer's; `explain_query`
// and `count_query` are the shared forms of `explain` and `count` over any
// searcher giving `segment_reader(ord)` and `segment_readers()`.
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
  virtual Result<Explanation> explain(const Searcher& searcher, const DocAddress& address) const = 0;
  // Matching live documents over the searcher.
  virtual Result<size_t> count(const Searcher& searcher) const = 0;
  // Adds every term the query looks up: false for a plain term, true when
  // positions are needed. A term already present gets the new flag.
  virtual void query_terms(std::map<Term, bool>& terms) const { (void)terms; }
};

// The explanation of the document `doc` of segment `segment_ord`: built
// with a scoring weight.
template <class SearcherT>
Result<Explanation> explain_query(const Query& query, const SearcherT& searcher, uint32_t segment_ord, DocId doc) {
  const auto& reader = searcher.segment_reader(segment_ord);
  auto weight = query.weight(searcher, true);
  if (!weight) return std::unexpected(weight.error());
  return (*weight)->explain(reader, doc);
}

// The number of matching live documents: a non-scoring weight counted
// segment by segment; the first failure ends the count.
template <class SearcherT>
Result<size_t> count_query(const Query& query, const SearcherT& searcher) {
  auto weight = query.weight(searcher, false);
  if (!weight) return std::unexpected(weight.error());
  size_t total = 0;
  for (const auto& reader : searcher.segment_readers()) {
    auto count = (*weight)->count(reader);
    if (!count) return std::unexpected(count.error());
    total += *count;
  }
  return total;
}

}  // namespace korvane
