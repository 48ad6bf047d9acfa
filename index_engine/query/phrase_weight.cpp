/*
 * Opens a phrase query on one segment: `phrase_scorer` reads the norms and the positional postings
 * of each term and builds a `PhraseScorer` from them. `scorer` and `explain` both go through it,
 * and turn its empty result into an empty scorer and a "does not match" error respectively.
 */
#include "index_engine/query/phrase_weight.h"

#include "index_engine/core/segment_reader.h"
#include "index_engine/query/term_weight.h"

namespace korvane {

Result<std::optional<PhraseScorer>> PhraseWeight::phrase_scorer(const SegmentReader& reader, Score boost) const {
  // One field serves for the norms because `PhraseQuery` admits terms of a single field only.
  const Field field = phrase_terms_.front().second.field();
  auto norms = scoring_fieldnorm_reader(reader, field, scoring_enabled_);
  if (!norms) return std::unexpected(norms.error());
  std::vector<std::pair<uint64_t, SegmentPostings>> term_postings;
  term_postings.reserve(phrase_terms_.size());
  for (const auto& [offset, term] : phrase_terms_) {
    auto inverted_index = reader.inverted_index(term.field());
    if (!inverted_index) return std::unexpected(inverted_index.error());
    auto postings = (*inverted_index)->read_postings(term, IndexRecordOption::Position);
    if (!postings) return std::unexpected(postings.error());
    // A missing term rules out the phrase in this segment, which is a normal result and not an
    // error. Postings of the remaining terms are not read.
    if (!*postings) return std::optional<PhraseScorer>();
    term_postings.emplace_back(offset, std::move(**postings));
  }
  // The boost enters through the BM25 weight, so `PhraseScorer::score` applies no factor of its
  // own.
  return std::optional<PhraseScorer>(std::in_place, std::move(term_postings), std::move(*norms),
                                     similarity_weight_.boost_by(boost), scoring_enabled_, slop_);
}

Result<std::unique_ptr<Scorer>> PhraseWeight::scorer(const SegmentReader& reader, Score boost) const {
  auto scorer = phrase_scorer(reader, boost);
  if (!scorer) return std::unexpected(scorer.error());
  if (!*scorer) return std::unique_ptr<Scorer>(std::make_unique<EmptyScorer>());
  return std::unique_ptr<Scorer>(std::make_unique<PhraseScorer>(std::move(**scorer)));
}

Result<Explanation> PhraseWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto scorer = phrase_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  // With matches 4 and 15, seeking 12 lands on 15, which shows that 12 does not hold the phrase.
  if (!*scorer || (*scorer)->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  PhraseScorer& phrase = **scorer;
  const uint8_t fieldnorm_id = phrase.fieldnorm_id(doc);
  Explanation explanation = Explanation::make("Phrase Scorer", phrase.score());
  // The phrase count is filled in only by a weight built for scoring, as `explain_query` does.
  explanation.add_detail(phrase.similarity_weight().explain(fieldnorm_id, phrase.phrase_count()));
  return explanation;
}

}  // namespace korvane
