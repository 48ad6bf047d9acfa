// `ConstScorer`: a document set whose every document gets the same score.
#pragma once

#include "index_engine/query/scorer.h"

namespace korvane {

// `DocSetT` is held by value and its methods are called by name, so it needs the methods used here
// but need not derive from `DocSet`.
template <class DocSetT>
class ConstScorer final : public Scorer {
 public:
  ConstScorer(DocSetT doc_set, Score score) : doc_set_(std::move(doc_set)), score_(score) {}

  DocId advance() override { return doc_set_.advance(); }
  DocId seek(DocId target) override { return doc_set_.seek(target); }
  // Passed on like the counts below, so that a set with a faster bulk form keeps it.
  size_t fill_buffer(std::span<DocId> buffer) override { return doc_set_.fill_buffer(buffer); }
  DocId doc() const override { return doc_set_.doc(); }
  uint32_t size_hint() const override { return doc_set_.size_hint(); }
  uint32_t count(const BitSetView& alive) override { return doc_set_.count(alive); }
  uint32_t count_including_deleted() override { return doc_set_.count_including_deleted(); }
  // No boost is applied here; it has to be in the constructor's value already.
  Score score() override { return score_; }

 private:
  DocSetT doc_set_;
  Score score_;
};

}  // namespace korvane
