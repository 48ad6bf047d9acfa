// `PhraseWeight`: a phrase query compiled for one searcher: the BM25
// statistics of all its terms together (the idf is the sum of theirs).
// A segment lacking one of the terms gets the empty scorer.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "index_engine/query/bm25_weight.h"
#include "index_engine/query/phrase_query.h"
#include "index_engine/query/phrase_scorer.h"
#include "index_engine/query/weight.h"

namespace korvane {

class PhraseWeight final : public Weight {
 public:
  PhraseWeight(std::vector<PhraseQuery::PhraseTerm> phrase_terms, Bm25Weight similarity_weight, bool scoring_enabled,
               uint32_t slop)
      : phrase_terms_(std::move(phrase_terms)),
        similarity_weight_(std::move(similarity_weight)),
        scoring_enabled_(scoring_enabled),
        slop_(slop) {}

  // None when the segment lacks a phrase term.
  Result<std::optional<PhraseScorer>> phrase_scorer(const SegmentReader& reader, Score boost) const;

  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
  // "Phrase Scorer" with the BM25 explanation of the phrase's frequency.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

 private:
  std::vector<PhraseQuery::PhraseTerm> phrase_terms_;
  Bm25Weight similarity_weight_;
  bool scoring_enabled_;
  uint32_t slop_;
};

}  // namespace korvane
