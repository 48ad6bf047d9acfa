/*
 * Finds the documents of a segment in which the terms stand at the right distances from each
 * other. `intersect` gives each term's postings a shift and joins them by document; for each
 * candidate, `phrase_match` then intersects the shifted position lists. The constructor, `advance`
 * and `seek` all run that check before resting on a document, so `score` can use the count it left
 * behind. The two position buffers are reused from one candidate to the next.
 */
#include "index_engine/query/phrase_scorer.h"

#include <algorithm>

namespace korvane {
namespace {

// Walks the first `left_len` values of `left` and all of `right`, both
// ascending, calling `on_common` with each shared value until it returns
// false.
template <class OnCommon>
void for_each_common(const std::vector<uint32_t>& left, size_t left_len, const std::vector<uint32_t>& right,
                     OnCommon&& on_common) {
  size_t i = 0;
  size_t j = 0;
  while (i < left_len && j < right.size()) {
    if (left[i] == right[j]) {
      // Returning false from the callback ends the walk early, which lets a yes-or-no caller skip
      // the rest of both lists.
      if (!on_common(left[i])) return;
      ++i;
      ++j;
    } else if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
}

// Keeps in `left` the values also in `right`, written from its start (never
// ahead of the reading); returns how many were kept.
size_t intersect_in_place(std::vector<uint32_t>& left, size_t left_len, const std::vector<uint32_t>& right) {
  // The vector is not shrunk, so callers must go by the returned length: {3, 8, 12} against {8,
  // 12} leaves {8, 12, 12} and returns 2.
  size_t kept = 0;
  for_each_common(left, left_len, right, [&](uint32_t value) {
    left[kept++] = value;
    return true;
  });
  return kept;
}

// How many values the lists share; with `stop_at_first`, at most 1.
uint32_t count_common(const std::vector<uint32_t>& left, size_t left_len, const std::vector<uint32_t>& right,
                      bool stop_at_first) {
  uint32_t count = 0;
  for_each_common(left, left_len, right, [&](uint32_t) {
    ++count;
    return !stop_at_first;
  });
  return count;
}

}  // namespace

Intersection<PostingsWithOffset, PostingsWithOffset> PhraseScorer::intersect(
    std::vector<std::pair<uint64_t, SegmentPostings>> term_postings) {
  uint64_t max_offset = 0;
  for (const auto& [offset, postings] : term_postings) max_offset = std::max(max_offset, offset);
  std::vector<PostingsWithOffset> wrapped;
  wrapped.reserve(term_postings.size());
  for (auto& [offset, postings] : term_postings) {
    // Offsets 0, 1 and 2 get shifts 2, 1 and 0, so a phrase starting at position 7 has its terms
    // at 7, 8 and 9 and all three map to 9. The shift stays with its postings, so the later
    // reordering by size hint does no harm.
    wrapped.emplace_back(std::move(postings), static_cast<uint32_t>(max_offset - offset));
  }
  return intersect_doc_sets(std::move(wrapped));
}

// `num_terms_` reads `intersection_`, which therefore has to stay declared before it.
PhraseScorer::PhraseScorer(std::vector<std::pair<uint64_t, SegmentPostings>> term_postings,
                           FieldNormReader fieldnorm_reader, Bm25Weight similarity_weight, bool scoring_enabled,
                           uint32_t slop)
    : intersection_(intersect(std::move(term_postings))),
      num_terms_(2 + intersection_.others().size()),
      fieldnorm_reader_(std::move(fieldnorm_reader)),
      similarity_weight_(std::move(similarity_weight)),
      scoring_enabled_(scoring_enabled),
      slop_(slop) {
  left_positions_.reserve(100);
  right_positions_.reserve(100);
  // The intersection already stands on a document with all the terms, but they may not form the
  // phrase there.
  if (doc() != TERMINATED && !phrase_match()) advance();
}

void PhraseScorer::positions_of(size_t k, std::vector<uint32_t>& output) {
  if (k == 0) {
    intersection_.left().positions(output);
  } else if (k == 1) {
    intersection_.right().positions(output);
  } else {
    intersection_.others()[k - 2].positions(output);
  }
}

bool PhraseScorer::phrase_match() {
  positions_of(0, left_positions_);
  size_t candidates = left_positions_.size();
  // The last list is left out of this loop because it only has to be counted, not written back.
  // With two terms the loop does not run.
  for (size_t k = 1; k + 1 < num_terms_; ++k) {
    positions_of(k, right_positions_);
    candidates = intersect_in_place(left_positions_, candidates, right_positions_);
    if (candidates == 0) return false;
  }
  positions_of(num_terms_ - 1, right_positions_);
  // Without scoring one shared position is enough, and `phrase_count_` stays 0.
  if (!scoring_enabled_) return count_common(left_positions_, candidates, right_positions_, true) > 0;
  phrase_count_ = count_common(left_positions_, candidates, right_positions_, false);
  return phrase_count_ > 0;
}

DocId PhraseScorer::advance() {
  while (true) {
    const DocId d = intersection_.advance();
    if (d == TERMINATED || phrase_match()) return d;
  }
}

DocId PhraseScorer::seek(DocId target) {
  const DocId d = intersection_.seek(target);
  // The document reached may hold the terms without the phrase, in which case `advance` looks for
  // the next real match.
  if (d == TERMINATED || phrase_match()) return d;
  return advance();
}

// The count belongs to the last document checked, so this is valid only while standing on a match,
// not at `TERMINATED`.
Score PhraseScorer::score() { return similarity_weight_.score(fieldnorm_id(doc()), phrase_count_); }

}  // namespace korvane
