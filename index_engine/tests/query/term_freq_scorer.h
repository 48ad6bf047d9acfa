// A scorer for tests of the search road: one term's postings in one
// segment, each document scored by its term frequency.
#pragma once

#include <memory>
#include <utility>

#include "index_engine/core/segment_reader.h"
#include "index_engine/query/scorer.h"

namespace korvane::testing {

class TermFreqScorer final : public Scorer {
 public:
  explicit TermFreqScorer(SegmentPostings postings) : postings_(std::move(postings)) {}
  DocId advance() override { return postings_.advance(); }
  DocId doc() const override { return postings_.doc(); }
  uint32_t size_hint() const override { return postings_.size_hint(); }
  Score score() override { return static_cast<Score>(postings_.term_freq()); }

 private:
  SegmentPostings postings_;
};

// The term's scorer in the segment; an empty scorer when the segment does
// not hold the term.
inline Result<std::unique_ptr<Scorer>> term_freq_scorer(const SegmentReader& reader, const Term& term) {
  auto inverted = reader.inverted_index(term.field());
  if (!inverted) return std::unexpected(inverted.error());
  auto postings = (*inverted)->read_postings(term, IndexRecordOption::Freq);
  if (!postings) return std::unexpected(postings.error());
  if (!*postings) return std::unique_ptr<Scorer>(std::make_unique<EmptyScorer>());
  return std::unique_ptr<Scorer>(std::make_unique<TermFreqScorer>(std::move(**postings)));
}

}  // namespace korvane::testing
