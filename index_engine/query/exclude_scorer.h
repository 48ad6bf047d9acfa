// `ExcludeScorer`: the documents of one scorer that another does not hold
// (a boolean query's `MustNot` clauses). The excluding scorer only moves
// forward, sought on demand to the documents the underlying one reaches.
#pragma once

#include <memory>

#include "index_engine/query/scorer.h"

namespace korvane {

class ExcludeScorer final : public Scorer {
 public:
  ExcludeScorer(std::unique_ptr<Scorer> underlying, std::unique_ptr<Scorer> excluding)
      : underlying_(std::move(underlying)), excluding_(std::move(excluding)) {
    for (DocId d = underlying_->doc(); d != TERMINATED && is_excluded(d);) d = underlying_->advance();
  }

  DocId advance() override {
    while (true) {
      const DocId d = underlying_->advance();
      if (d == TERMINATED || !is_excluded(d)) return d;
    }
  }
  DocId seek(DocId target) override {
    const DocId d = underlying_->seek(target);
    if (d == TERMINATED || !is_excluded(d)) return d;
    return advance();
  }
  DocId doc() const override { return underlying_->doc(); }
  uint32_t size_hint() const override { return underlying_->size_hint(); }
  Score score() override { return underlying_->score(); }

 private:
  bool is_excluded(DocId d) { return excluding_->doc() <= d && excluding_->seek(d) == d; }

  std::unique_ptr<Scorer> underlying_;
  std::unique_ptr<Scorer> excluding_;
};

}  // namespace korvane
