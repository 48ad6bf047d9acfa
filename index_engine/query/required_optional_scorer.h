// `RequiredOptionalScorer`: the documents of the required scorer, each
// scored with the required score plus, when the optional scorer holds the
// document too, the optional score (a boolean query's `Must` with `Should`
// clauses). The optional scorer is moved only when a score is asked for,
// and at most once per document.
#pragma once

#include <memory>
#include <optional>

#include "index_engine/query/scorer.h"

namespace korvane {

class RequiredOptionalScorer final : public Scorer {
 public:
  RequiredOptionalScorer(std::unique_ptr<Scorer> required, std::unique_ptr<Scorer> optional)
      : required_(std::move(required)), optional_(std::move(optional)) {}

  DocId advance() override {
    score_cache_.reset();
    return required_->advance();
  }
  DocId doc() const override { return required_->doc(); }
  uint32_t size_hint() const override { return required_->size_hint(); }
  Score score() override {
    if (score_cache_) return *score_cache_;
    const DocId d = required_->doc();
    Score score = 0.0f + required_->score();
    if (optional_->doc() <= d && optional_->seek(d) == d) score += optional_->score();
    score_cache_ = score;
    return score;
  }

 private:
  std::optional<Score> score_cache_;
  std::unique_ptr<Scorer> required_;
  std::unique_ptr<Scorer> optional_;
};

}  // namespace korvane
