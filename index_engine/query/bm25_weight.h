// `Bm25Weight`: the BM25 statistics of one term (or of the terms of one
// phrase) for one searcher, turning a document's term frequency and
// fieldnorm id into a score. The postings writer builds one per term with
// the segment's own counts to choose each block's best document, and the
// readers and scorers compute the same numbers at search time, so every step
// is done in 32-bit floats in one fixed order: the cache and the scores are
// bit-identical wherever they are computed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "index_engine/common/error.h"
#include "index_engine/query/explanation.h"
#include "index_engine/query/score.h"
#include "index_engine/schema/term.h"

namespace korvane {

inline constexpr Score kBm25K1 = 1.2f;
inline constexpr Score kBm25B = 0.75f;
inline constexpr Score kBm25K1PlusOne = 2.2f;

// log(1 + (N - n + 0.5) / (n + 0.5)) in 32-bit floats. N below n is a
// caller fault and stops the process with "N >= n": counts read from an
// index are checked before (`from_statistics`).
Score bm25_idf(uint64_t doc_freq, uint64_t total_num_docs);

class Bm25Weight {
 public:
  static Bm25Weight for_one_term(uint64_t doc_freq, uint64_t total_num_docs, Score average_fieldnorm);
  static Bm25Weight make(Explanation idf_explain, Score average_fieldnorm);

  // Steps shared by every searcher: `total_num_docs` and `total_num_tokens`
  // summed over the searcher's segments (deleted documents included), and
  // each term's document frequency over the searcher, in the terms' order.
  // A document frequency above the document count (a damaged dictionary)
  // is `DataCorruption`.
  static Result<Bm25Weight> from_statistics(uint64_t total_num_docs, uint64_t total_num_tokens,
                                            std::span<const uint64_t> doc_freqs);

  // The weight over a searcher: `Searcher` gives `segment_readers()`, whose
  // elements give `max_doc()` and `inverted_index(field)` (a `Result` of a
  // pointer-like reader with `total_num_tokens()`), and `doc_freq(term)` (a
  // `Result` of a count).
  template <class Searcher>
  static Result<Bm25Weight> for_terms(const Searcher& searcher, std::span<const Term> terms);

  Bm25Weight boost_by(Score boost) const;

  Score score(uint8_t fieldnorm_id, uint32_t term_freq) const {
    const Score tf = static_cast<Score>(term_freq);
    return tf / (cache_[fieldnorm_id] + tf) * weight_;
  }
  // The supremum of the score over every field length and frequency: no
  // document of the term can score above it.
  Score max_score() const;
  Explanation explain(uint8_t fieldnorm_id, uint32_t term_freq) const;

  const std::array<Score, 256>& cache() const { return cache_; }
  Score weight() const { return weight_; }
  Score average_fieldnorm() const { return average_fieldnorm_; }
  const Explanation& idf_explain() const { return idf_explain_; }

 private:
  Bm25Weight() = default;
  // The two caller faults of `for_terms`: no term, or terms of two fields.
  static void check_terms(std::span<const Term> terms);

  Explanation idf_explain_;
  std::array<Score, 256> cache_{};
  Score weight_ = 0.0f;
  Score average_fieldnorm_ = 0.0f;
};

template <class Searcher>
Result<Bm25Weight> Bm25Weight::for_terms(const Searcher& searcher, std::span<const Term> terms) {
  check_terms(terms);
  const Field field = terms.front().field();
  uint64_t total_num_docs = 0;
  uint64_t total_num_tokens = 0;
  for (const auto& segment_reader : searcher.segment_readers()) {
    auto inverted_index = segment_reader.inverted_index(field);
    if (!inverted_index) return std::unexpected(inverted_index.error());
    total_num_docs += segment_reader.max_doc();
    total_num_tokens += (*inverted_index)->total_num_tokens();
  }
  std::vector<uint64_t> doc_freqs;
  doc_freqs.reserve(terms.size());
  for (const Term& term : terms) {
    auto doc_freq = searcher.doc_freq(term);
    if (!doc_freq) return std::unexpected(doc_freq.error());
    doc_freqs.push_back(static_cast<uint64_t>(*doc_freq));
  }
  return from_statistics(total_num_docs, total_num_tokens, doc_freqs);
}

}  // namespace korvane
