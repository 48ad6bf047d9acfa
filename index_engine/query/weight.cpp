/*
 * Runs one segment through a scorer to count, to visit, or to visit only scores above a rising
 * threshold. The default `Weight` methods share one path: build a scorer with boost 1 through the
 * virtual `scorer`, return its error if that fails, then hand it to the matching free function.
 * The visiting functions begin at the scorer's current document, so one already moved yields only
 * what is left.
 */
#include "index_engine/query/weight.h"

#include "index_engine/core/segment_reader.h"
#include "index_engine/query/all_query.h"
#include "index_engine/query/block_wand.h"
#include "index_engine/query/term_scorer.h"

namespace korvane {

uint32_t count_in_segment(Scorer& scorer, const BitSetView* alive) {
  return alive != nullptr ? scorer.count(*alive) : scorer.count_including_deleted();
}

void for_each_scored(Scorer& scorer, const VisitCallback& callback) {
  for (DocId doc = scorer.doc(); doc != TERMINATED; doc = scorer.advance()) callback(doc, scorer.score());
}

void for_each_above(Scorer& scorer, Score threshold, const PruningCallback& callback) {
  // A lone term (a boosted one, or the only clause of a union) skips the
  // blocks its bounds rule out, as the term's own weight does.
  if (auto* term = scorer.as<TermScorer>(); term && term->freq_reading_mode() == FreqReadingMode::ReadFreq) {
    // The term scorer is moved from, so callers must not use `scorer` afterwards.
    block_wand_single_scorer(std::move(*term), threshold, callback);
    return;
  }
  // Every document scores the same constant: once the threshold reaches it,
  // no later document can pass.
  if (scorer.is<AllScorer>()) {
    const Score score = scorer.score();
    // With score 1 and threshold 0.5 the first document passes; if the callback then returns 1,
    // the loop ends.
    for (DocId doc = scorer.doc(); doc != TERMINATED && score > threshold; doc = scorer.advance()) {
      threshold = callback(doc, score);
    }
    return;
  }
  for (DocId doc = scorer.doc(); doc != TERMINATED; doc = scorer.advance()) {
    const Score score = scorer.score();
    // The callback's return value replaces the threshold: at 2, a score of 3 passes, and if 3 is
    // returned the next 3 is skipped.
    if (score > threshold) threshold = callback(doc, score);
  }
}

Result<uint32_t> Weight::count(const SegmentReader& reader) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  const auto& alive = reader.alive_bitset();
  return count_in_segment(**scorer, alive ? &alive->bitset() : nullptr);
}

Result<void> Weight::for_each(const SegmentReader& reader, const VisitCallback& callback) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  for_each_scored(**scorer, callback);
  return {};
}

Result<void> Weight::for_each_above_threshold(Score threshold, const SegmentReader& reader,
                                              const PruningCallback& callback) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(scorer.error());
  for_each_above(**scorer, threshold, callback);
  return {};
}

Result<bool> Weight::may_match(const SegmentReader&) const { return true; }

}  // namespace korvane
