// Helpers shared by the query tests: running a query's weight over every
// segment of a searcher without pruning, to compare pruned results with.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "index_engine/collector/top_docs.h"
#include "index_engine/core/searcher.h"
#include "index_engine/query/query.h"
#include "index_engine/query/term_query.h"
#include "index_engine/tests/query/query_index.h"

namespace korvane::testing {

// A term of the positions field, read with frequencies.
inline TermQuery body_term(std::string_view text) {
  return TermQuery(Term::from_field_text(TestFields::body, text), IndexRecordOption::Freq);
}

// Every live document the query matches, with its score, in address order.
inline ScoredAddresses all_hits(const Searcher& searcher, const Query& query) {
  auto weight = query.weight(searcher, true);
  if (!weight) throw std::runtime_error(weight.error().debug());
  ScoredAddresses hits;
  for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    const SegmentReader& reader = searcher.segment_reader(ord);
    const auto& alive = reader.alive_bitset();
    auto visited = (*weight)->for_each(reader, [&](DocId doc, Score score) {
      if (!alive || alive->is_alive(doc)) hits.emplace_back(score, DocAddress{ord, doc});
    });
    if (!visited) throw std::runtime_error(visited.error().debug());
  }
  return hits;
}

// The best `limit` of `hits`: higher score first, then smaller address.
inline ScoredAddresses best_of(ScoredAddresses hits, size_t limit) {
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

inline std::vector<DocAddress> addresses(const ScoredAddresses& hits) {
  std::vector<DocAddress> out;
  for (const auto& hit : hits) out.push_back(hit.second);
  return out;
}

}  // namespace korvane::testing
