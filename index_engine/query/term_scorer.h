// `TermScorer`: one term's postings in one segment scored with BM25. Unions,
// intersections and block-max pruning hold term scorers by value and read
// their document, frequency and norm directly, so this class is final and
// its hot operations are inline.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/query/bm25_weight.h"
#include "index_engine/query/scorer.h"
#include "index_engine/query/union_scorer.h"

namespace korvane {

class TermScorer final : public Scorer {
 public:
  TermScorer(SegmentPostings postings, FieldNormReader fieldnorm_reader, Bm25Weight bm25_weight)
      : postings_(std::move(postings)),
        fieldnorm_reader_(std::move(fieldnorm_reader)),
        bm25_weight_(std::move(bm25_weight)) {}

  DocId advance() override { return postings_.advance(); }
  DocId seek(DocId target) override { return postings_.seek(target); }
  size_t fill_buffer(std::span<DocId> buffer) override { return DocSet::fill_buffer(buffer); }
  DocId doc() const override { return postings_.doc(); }
  uint32_t size_hint() const override {
    if (copies_ == 1) return postings_.size_hint();
    if (!union_size_hint_) union_size_hint_ = first_window_size_hint();
    return *union_size_hint_;
  }
  uint32_t count(const BitSetView& alive) override { return DocSet::count(alive); }
  uint32_t count_including_deleted() override { return DocSet::count_including_deleted(); }

  Score score() override { return repeated(bm25_weight_.score(fieldnorm_id(doc()), term_freq())); }

  // The score `doc` gets, the scorer not moved: for postings read without
  // frequencies, where every document counts the term once.
  Score score_without_freq(DocId doc) const { return repeated(bm25_weight_.score(fieldnorm_id(doc), 1)); }

  // A union that names this one term `n` times is this scorer read once:
  // its score is added to itself n - 1 times, as the union adds its
  // children from 0, and so are its bounds (the additions are monotonic, so
  // they stay bounds). It reports the union's size hint, so that an
  // intersection orders it where it would order the union.
  void set_copies(uint32_t n) { copies_ = n; }
  uint32_t copies() const { return copies_; }

  uint32_t term_freq() const { return postings_.term_freq(); }
  uint8_t fieldnorm_id(DocId doc) const { return fieldnorm_reader_.fieldnorm_id(doc); }
  // Without frequencies every document counts the term once, so the
  // segment's shortest length gives the exact best score; with them the
  // frequency is unbounded.
  Score max_score() const {
    if (freq_reading_mode() == FreqReadingMode::ReadFreq) return repeated(bm25_weight_.max_score());
    return repeated(std::max(bm25_weight_.score(fieldnorm_reader_.min_fieldnorm_id(), 1), 0.0f));
  }
  FreqReadingMode freq_reading_mode() const { return postings_.block_postings().freq_reading_mode(); }

  // The block the skip data stands on: its last document (`TERMINATED` for
  // the final, partial block), moving only the skip data forward, and the
  // best score a document of it can get.
  DocId block_last_doc() const { return postings_.block_postings().last_doc_in_block(); }
  void seek_block(DocId target) { postings_.block_postings().shallow_seek(target); }
  Score block_max_score() {
    // Blocks of postings without frequencies carry no bound of their own.
    if (freq_reading_mode() != FreqReadingMode::ReadFreq) return max_score();
    // The skip data names the block's shortest document and largest
    // frequency: its best score for a positive weight, its worst for a
    // negative one, where 0 bounds every score instead. Bounds of terms a
    // document lacks are added too, so none may be below 0.
    return repeated(std::max(postings_.block_postings().block_max_score(fieldnorm_reader_, bm25_weight_), 0.0f));
  }

  // The best score of the decoded block's documents, found by scoring
  // them: exact where the skip data's bound (the block's shortest length
  // with its largest frequency, which need not be one document's) is not.
  // Holds up to `block_last_doc()` while the current document lies in the
  // skip data's block.
  Score loaded_block_max_score() {
    return repeated(postings_.block_postings().loaded_block_max_score(fieldnorm_reader_, bm25_weight_));
  }

  // Every remaining document with its score, in order.
  template <class Callback>
  void for_each(Callback&& callback) {
    for (DocId current = doc(); current != TERMINATED; current = advance()) callback(current, score());
  }

  // Whether the postings hold a document at or after `target`, the scorer
  // not moved: a copy of the postings alone is sought.
  bool has_doc_from(DocId target) const {
    SegmentPostings probe = postings_;
    return probe.seek(target) != TERMINATED;
  }

  const Bm25Weight& bm25_weight() const { return bm25_weight_; }
  const FieldNormReader& fieldnorm_reader() const { return fieldnorm_reader_; }

 private:
  Score repeated(Score score) const {
    Score total = score;
    for (uint32_t i = 1; i < copies_; ++i) total += score;
    return total;
  }

  // The hint a union of this term's copies has once its first window is
  // loaded: the term's, unless that window took every document. Asked
  // only where an intersection is built, so worked out then.
  uint32_t first_window_size_hint() const {
    const uint32_t size = postings_.size_hint();
    if (doc() == TERMINATED) return 0;
    if (size > kUnionWindow) return size;
    return has_doc_from(doc() + kUnionWindow) ? size : 0;
  }

  SegmentPostings postings_;
  FieldNormReader fieldnorm_reader_;
  Bm25Weight bm25_weight_;
  uint32_t copies_ = 1;
  mutable std::optional<uint32_t> union_size_hint_;
};

}  // namespace korvane
