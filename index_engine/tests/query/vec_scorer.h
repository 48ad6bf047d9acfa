// A scorer over fixed documents and scores for combinator tests; counts the
// moves it is asked for.
#pragma once

#include <memory>
#include <vector>

#include "index_engine/query/scorer.h"

namespace korvane::testing {

// Documents must be in ascending order, because seek walks forward until it meets the target.
// Scores, when given, must match the documents one for one.
class VecScorer final : public Scorer {
 public:
  explicit VecScorer(std::vector<DocId> docs, std::vector<Score> scores = {})
      : docs_(std::move(docs)), scores_(std::move(scores)) {
    if (scores_.empty()) scores_.assign(docs_.size(), 1.0f);
  }
  DocId advance() override {
    // Counted even when the scorer is already at its end.
    ++moves;
    if (at_ < docs_.size()) ++at_;
    return doc();
  }
  DocId seek(DocId target) override {
    // A seek is one move however many documents it skips, and none when it already stands at or
    // past the target. On {1, 5, 9} a seek to 6 from the start lands on 9 with one move.
    if (doc() < target) ++moves;
    while (doc() < target) ++at_;
    return doc();
  }
  DocId doc() const override { return at_ < docs_.size() ? docs_[at_] : TERMINATED; }
  // The full number of documents, not what remains.
  uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.size()); }
  Score score() override { return scores_.at(at_); }

  int moves = 0;

 private:
  std::vector<DocId> docs_;
  std::vector<Score> scores_;
  size_t at_ = 0;
};

inline std::unique_ptr<Scorer> vec(std::vector<DocId> docs, std::vector<Score> scores = {}) {
  return std::make_unique<VecScorer>(std::move(docs), std::move(scores));
}

// Every remaining (document, score) of a scorer.
inline std::vector<std::pair<DocId, Score>> drain(Scorer& scorer) {
  std::vector<std::pair<DocId, Score>> out;
  for (DocId doc = scorer.doc(); doc != TERMINATED; doc = scorer.advance()) out.emplace_back(doc, scorer.score());
  return out;
}

// Starts at the current document and leaves the set at TERMINATED.
inline std::vector<DocId> drain_docs(DocSet& doc_set) {
  std::vector<DocId> out;
  for (DocId doc = doc_set.doc(); doc != TERMINATED; doc = doc_set.advance()) out.push_back(doc);
  return out;
}

}  // namespace korvane::testing
