// `Scorer`: a document set of one segment that can also score its current
// document. Scorers belong to one segment and one thread. `EmptyScorer` has
// no document.
#pragma once

#include "index_engine/query/doc_set.h"
#include "index_engine/query/score.h"
#include "index_engine/query/type_identity.h"

namespace korvane {

class Scorer : public TypeIdentity<Scorer>, public DocSet {
 public:
  ~Scorer() override = default;
  // The current document's score; meaningful while `doc` is not TERMINATED.
  virtual Score score() = 0;
};

class EmptyScorer final : public Scorer {
 public:
  DocId advance() override { return TERMINATED; }
  DocId seek(DocId) override { return TERMINATED; }
  size_t fill_buffer(std::span<DocId>) override { return 0; }
  DocId doc() const override { return TERMINATED; }
  uint32_t size_hint() const override { return 0; }
  uint32_t count(const BitSetView&) override { return 0; }
  uint32_t count_including_deleted() override { return 0; }
  Score score() override { return 0.0f; }
};

}  // namespace korvane
