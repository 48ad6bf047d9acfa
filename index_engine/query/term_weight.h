// `TermWeight`: a term query compiled for one searcher: the term's BM25
// statistics over every segment (or none when scores are not wanted).
// Builds one `TermScorer` per segment; counts without deletes from the term
// dictionary alone; prunes top-k search block by block.
#pragma once

#include <memory>

#include "index_engine/query/bm25_weight.h"
#include "index_engine/query/term_scorer.h"
#include "index_engine/query/weight.h"
#include "index_engine/schema/field_options.h"
#include "index_engine/schema/term.h"

namespace korvane {

class Searcher;

class TermWeight final : public Weight {
 public:
  // A field the schema does not index fails with `SchemaError`
  // "Field \"name\" is not indexed.", before any segment is read.
  static Result<std::unique_ptr<TermWeight>> build(const Searcher& searcher, const Term& term,
                                                   IndexRecordOption index_record_option, bool scoring_enabled);

  const Term& term() const { return term_; }

  // The scorer itself; empty postings when the segment lacks the term.
  Result<TermScorer> term_scorer(const SegmentReader& reader, Score boost) const;

  Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<uint32_t> count(const SegmentReader& reader) const override;
  Result<void> for_each(const SegmentReader& reader, const VisitCallback& callback) const override;
  Result<void> for_each_above_threshold(Score threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const override;
  Result<bool> may_match(const SegmentReader& reader) const override;

 private:
  TermWeight(Term term, Bm25Weight bm25_weight, bool scoring_enabled, IndexRecordOption index_record_option)
      : term_(std::move(term)),
        bm25_weight_(std::move(bm25_weight)),
        scoring_enabled_(scoring_enabled),
        index_record_option_(index_record_option) {}

  Term term_;
  Bm25Weight bm25_weight_;
  bool scoring_enabled_;
  IndexRecordOption index_record_option_;
};

// The norms a scorer of `field` uses: the segment's when scoring and the
// segment keeps them, otherwise field length 1 for every document.
Result<FieldNormReader> scoring_fieldnorm_reader(const SegmentReader& reader, Field field, bool scoring_enabled);

}  // namespace korvane
