/*
 * Turns one term into per-segment work: `build` checks the schema and fixes the BM25 weight once,
 * and the other methods read that state without changing it. Explaining, visiting and counting
 * against an alive set go through `term_scorer`, which joins the segment's postings, the norms and
 * the boosted weight. `may_match`, and `count` when the segment has no alive set, ask the inverted
 * index for the document frequency instead and build no scorer.
 */
#include "index_engine/query/term_weight.h"

#include <string>
#include <string_view>

#include "index_engine/core/searcher.h"
#include "index_engine/core/segment_reader.h"

namespace korvane {
namespace {

// The field name between double quotes; only quotes and backslashes inside
// are escaped, every other character stays as it is.
std::string quoted_field_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

Result<FieldNormReader> scoring_fieldnorm_reader(const SegmentReader& reader, Field field, bool scoring_enabled) {
  if (scoring_enabled) {
    auto norms = reader.fieldnorms_readers().get_field(field);
    if (!norms) return std::unexpected(norms.error());
    // The outer result covers a failed read; this test covers a field that keeps no norms, which
    // is no error and falls through to the constant length.
    if (*norms) return std::move(**norms);
  }
  return FieldNormReader::constant(reader.max_doc(), 1);
}

Result<std::unique_ptr<TermWeight>> TermWeight::build(const Searcher& searcher, const Term& term,
                                                      IndexRecordOption index_record_option, bool scoring_enabled) {
  const FieldEntry& entry = searcher.schema().get_field_entry(term.field());
  if (!entry.field_type().is_indexed()) {
    return std::unexpected(
        EngineError::schema_error("Field " + quoted_field_name(entry.name()) + " is not indexed."));
  }
  // Without scoring, the caller's record option gives way to `Basic` and a constant weight of 1
  // replaces the statistics, so `for_terms` is not called.
  if (!scoring_enabled) {
    return std::unique_ptr<TermWeight>(new TermWeight(
        term, Bm25Weight::make(Explanation::make("<no score>", 1.0f), 1.0f), false, IndexRecordOption::Basic));
  }
  auto bm25 = Bm25Weight::for_terms(searcher, std::span(&term, 1));
  if (!bm25) return std::unexpected(bm25.error());
  return std::unique_ptr<TermWeight>(new TermWeight(term, std::move(*bm25), true, index_record_option));
}

Result<TermScorer> TermWeight::term_scorer(const SegmentReader& reader, Score boost) const {
  auto inverted_index = reader.inverted_index(term_.field());
  if (!inverted_index) return std::unexpected(inverted_index.error());
  auto norms = scoring_fieldnorm_reader(reader, term_.field(), scoring_enabled_);
  if (!norms) return std::unexpected(norms.error());
  auto postings = (*inverted_index)->read_postings(term_, index_record_option_);
  if (!postings) return std::unexpected(postings.error());
  SegmentPostings segment_postings = *postings ? std::move(**postings) : SegmentPostings::empty();
  // The boost goes into a new weight; `bm25_weight_` stays as built, so boosts of separate calls
  // do not compound.
  return TermScorer(std::move(segment_postings), std::move(*norms), bm25_weight_.boost_by(boost));
}

Result<bool> TermWeight::may_match(const SegmentReader& reader) const {
  auto inverted_index = reader.inverted_index(term_.field());
  if (!inverted_index) return std::unexpected(inverted_index.error());
  auto doc_freq = (*inverted_index)->doc_freq(term_);
  if (!doc_freq) return std::unexpected(doc_freq.error());
  // The alive set is not consulted, so true can still mean that no live document matches.
  return *doc_freq > 0;
}

Result<std::unique_ptr<Scorer>> TermWeight::scorer(const SegmentReader& reader, Score boost) const {
  auto scorer = term_scorer(reader, boost);
  if (!scorer) return std::unexpected(scorer.error());
  return std::unique_ptr<Scorer>(std::make_unique<TermScorer>(std::move(*scorer)));
}

Result<Explanation> TermWeight::explain(const SegmentReader& reader, DocId doc) const {
  auto scorer = term_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  // A fresh scorer already stands on its first document. With postings 5 and 9, asking for 3 fails
  // on the first test without a seek, and asking for 7 seeks to 9 and fails. On success the scorer
  // is left on `doc`, which the `term_freq` call below relies on.
  if (scorer->doc() > doc || scorer->seek(doc) != doc) return std::unexpected(does_not_match(doc));
  Explanation explanation = scorer->bm25_weight().explain(scorer->fieldnorm_id(doc), scorer->term_freq());
  explanation.add_context("Term=" + term_.debug());
  return explanation;
}

Result<uint32_t> TermWeight::count(const SegmentReader& reader) const {
  // The document frequency knows nothing of deletes, so with an alive set the postings have to be
  // walked.
  if (reader.alive_bitset()) {
    auto scorer = term_scorer(reader, 1.0f);
    if (!scorer) return std::unexpected(scorer.error());
    return scorer->count(reader.alive_bitset()->bitset());
  }
  auto inverted_index = reader.inverted_index(term_.field());
  if (!inverted_index) return std::unexpected(inverted_index.error());
  return (*inverted_index)->doc_freq(term_);
}

Result<void> TermWeight::for_each(const SegmentReader& reader, const VisitCallback& callback) const {
  auto scorer = term_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  scorer->for_each(callback);
  return {};
}

Result<void> TermWeight::for_each_above_threshold(Score threshold, const SegmentReader& reader,
                                                  const PruningCallback& callback) const {
  auto scorer = term_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  // This may move the contents out of the scorer, so it must not be read after the call.
  for_each_above(*scorer, threshold, callback);
  return {};
}

}  // namespace korvane
