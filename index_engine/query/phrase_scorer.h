// `PhraseScorer`: the documents of one segment that hold a phrase. The
// intersection of the terms' postings (rarest first) gives the candidates;
// positions are read only for those, each term's shifted by its distance
// to the last offset so that one occurrence of the phrase is one position
// shared by every term. The number of shared positions is the phrase's
// frequency in the document.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/query/bm25_weight.h"
#include "index_engine/query/intersection.h"
#include "index_engine/query/scorer.h"

namespace korvane {

// One phrase term's postings, its positions shifted by `offset`.
class PostingsWithOffset {
 public:
  PostingsWithOffset(SegmentPostings postings, uint32_t offset) : postings_(std::move(postings)), offset_(offset) {}

  DocId advance() { return postings_.advance(); }
  DocId seek(DocId target) { return postings_.seek(target); }
  DocId doc() const { return postings_.doc(); }
  uint32_t size_hint() const { return postings_.size_hint(); }
  void positions(std::vector<uint32_t>& output) { postings_.positions_with_offset(offset_, output); }

 private:
  SegmentPostings postings_;
  uint32_t offset_;
};

class PhraseScorer final : public Scorer {
 public:
  // `term_postings`: (offset, postings with positions) in offset order, at
  // least two. Stands on the first document holding the phrase.
  PhraseScorer(std::vector<std::pair<uint64_t, SegmentPostings>> term_postings, FieldNormReader fieldnorm_reader,
               Bm25Weight similarity_weight, bool scoring_enabled, uint32_t slop);

  DocId advance() override;
  DocId seek(DocId target) override;
  DocId doc() const override { return intersection_.doc(); }
  uint32_t size_hint() const override { return intersection_.size_hint(); }
  Score score() override;

  // Occurrences of the phrase in the current document (counted only when
  // scoring).
  uint32_t phrase_count() const { return phrase_count_; }
  uint8_t fieldnorm_id(DocId doc) const { return fieldnorm_reader_.fieldnorm_id(doc); }
  const Bm25Weight& similarity_weight() const { return similarity_weight_; }

 private:
  static Intersection<PostingsWithOffset, PostingsWithOffset> intersect(
      std::vector<std::pair<uint64_t, SegmentPostings>> term_postings);
  // The positions of doc set `k`: 0 the left one, 1 the right one, then the
  // others.
  void positions_of(size_t k, std::vector<uint32_t>& output);
  bool phrase_match();

  Intersection<PostingsWithOffset, PostingsWithOffset> intersection_;
  size_t num_terms_;
  std::vector<uint32_t> left_positions_;
  std::vector<uint32_t> right_positions_;
  uint32_t phrase_count_ = 0;
  FieldNormReader fieldnorm_reader_;
  Bm25Weight similarity_weight_;
  bool scoring_enabled_;
  uint32_t slop_;
};

}  // namespace korvane
