#include "index_engine/query/bm25_weight.h"

#include <algorithm>
#include <cmath>

#include "index_engine/common/fatal.h"
#include "index_engine/fieldnorm/fieldnorm_table.h"

namespace korvane {
namespace {

Score field_length(uint8_t fieldnorm_id) { return static_cast<Score>(id_to_fieldnorm(fieldnorm_id)); }

}  // namespace

Score bm25_idf(uint64_t doc_freq, uint64_t total_num_docs) {
  if (total_num_docs < doc_freq) {
    fatal(std::to_string(total_num_docs) + " >= " + std::to_string(doc_freq));
  }
  const Score x = (static_cast<Score>(total_num_docs - doc_freq) + 0.5f) / (static_cast<Score>(doc_freq) + 0.5f);
  return std::log(x + 1.0f);
}

Bm25Weight Bm25Weight::for_one_term(uint64_t doc_freq, uint64_t total_num_docs, Score average_fieldnorm) {
  Explanation idf_explain = Explanation::make("idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))",
                                              bm25_idf(doc_freq, total_num_docs));
  idf_explain.add_const("n, number of docs containing this term", static_cast<Score>(doc_freq));
  idf_explain.add_const("N, total number of docs", static_cast<Score>(total_num_docs));
  return make(std::move(idf_explain), average_fieldnorm);
}

Bm25Weight Bm25Weight::make(Explanation idf_explain, Score average_fieldnorm) {
  Bm25Weight weight;
  weight.weight_ = kBm25K1PlusOne * idf_explain.value;
  weight.idf_explain_ = std::move(idf_explain);
  for (size_t id = 0; id < 256; ++id) {
    const Score dl = field_length(static_cast<uint8_t>(id));
    weight.cache_[id] = ((dl * kBm25B) / average_fieldnorm + (1.0f - kBm25B)) * kBm25K1;
  }
  weight.average_fieldnorm_ = average_fieldnorm;
  return weight;
}

Result<Bm25Weight> Bm25Weight::from_statistics(uint64_t total_num_docs, uint64_t total_num_tokens,
                                               std::span<const uint64_t> doc_freqs) {
  check(!doc_freqs.empty(), "Bm25 requires at least one term");
  // A sound index never counts more documents for a term than it holds; a
  // damaged term dictionary can, and that fails the query, not the process.
  for (uint64_t doc_freq : doc_freqs) {
    if (total_num_docs < doc_freq) {
      return std::unexpected(EngineError(DataCorruption::comment_only(
          "a term's document frequency " + std::to_string(doc_freq) + " exceeds the " +
          std::to_string(total_num_docs) + " documents of the searcher")));
    }
  }
  const Score average_fieldnorm = static_cast<Score>(total_num_tokens) / static_cast<Score>(total_num_docs);
  if (doc_freqs.size() == 1) return for_one_term(doc_freqs.front(), total_num_docs, average_fieldnorm);
  Score idf = 0.0f;
  for (uint64_t doc_freq : doc_freqs) idf += bm25_idf(doc_freq, total_num_docs);
  return make(Explanation::make("idf", idf), average_fieldnorm);
}

void Bm25Weight::check_terms(std::span<const Term> terms) {
  check(!terms.empty(), "Bm25 requires at least one term");
  const Field field = terms.front().field();
  for (const Term& term : terms.subspan(1)) {
    if (term.field() != field) {
      fatal("All terms must belong to the same field. " + field.debug() + " " + term.field().debug());
    }
  }
}

Bm25Weight Bm25Weight::boost_by(Score boost) const {
  Bm25Weight boosted = *this;
  boosted.weight_ = weight_ * boost;
  return boosted;
}

// The score at the largest length and frequency is no bound: a document
// whose frequency exceeds its (rounded) length, or one scored with a
// constant norm, goes above it. tf / (cache + tf) never exceeds 1 in floats
// (the cache is positive and rounding is monotonic), so the weight itself
// bounds every score; a negative boost bounds scores by 0.
Score Bm25Weight::max_score() const { return std::max(weight_, 0.0f); }

Explanation Bm25Weight::explain(uint8_t fieldnorm_id, uint32_t term_freq) const {
  const Score tf = static_cast<Score>(term_freq);
  const Score norm = tf / (cache_[fieldnorm_id] + tf);
  Explanation freq_part = Explanation::make("freq / (freq + k1 * (1 - b + b * dl / avgdl))", norm);
  freq_part.add_const("freq, occurrences of term within document", tf);
  freq_part.add_const("k1, term saturation parameter", kBm25K1);
  freq_part.add_const("b, length normalization parameter", kBm25B);
  freq_part.add_const("dl, length of field", field_length(fieldnorm_id));
  freq_part.add_const("avgdl, average length of field", average_fieldnorm_);
  Explanation result = Explanation::make("TermQuery, product of...", weight_ * norm);
  result.add_const("(K1+1)", kBm25K1PlusOne);
  result.add_detail(idf_explain_);
  result.add_detail(std::move(freq_part));
  return result;
}

}  // namespace korvane
