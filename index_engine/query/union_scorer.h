// `UnionScorer`: every document held by at least one child, in increasing
// order and once each. Instead of a heap over the children it works in
// windows of 4096 consecutive documents: every child is drained into a
// 4096-bit window (and, when scoring, 4096 score slots), the window's
// documents are emitted from the bits, and the window is refilled when it
// is empty. A document's score is the sum of its children's scores, added
// in the children's order: an exhausted child leaves without reordering the
// others, so a document scores the same whether the union reached it by
// advancing or by a seek, and block-max WAND can add in that same order.
//
// `Child` is `TermScorer` (held by value, scored in place) or an owned
// `Scorer`; `kScoring` says whether scores are summed at all. The four
// combinations are classes of their own.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "index_engine/query/child_access.h"
#include "index_engine/query/scorer.h"

namespace korvane {

inline constexpr uint32_t kUnionWindow = 4096;

template <class Child, bool kScoring>
class UnionScorer final : public Scorer {
 public:
  explicit UnionScorer(std::vector<Child> children)
      : bitsets_(std::make_unique<std::array<uint64_t, kWords>>()) {
    for (Child& child : children) {
      if (deref(child).doc() != TERMINATED) docsets_.push_back(std::move(child));
    }
    bitsets_->fill(0);
    if constexpr (kScoring) {
      scores_ = std::make_unique<std::array<Score, kUnionWindow>>();
      scores_->fill(0.0f);
    }
    if (refill()) {
      advance();
    } else {
      doc_ = TERMINATED;
    }
  }

  DocId advance() override {
    while (true) {
      for (; cursor_ < kWords; ++cursor_) {
        uint64_t& word = (*bitsets_)[cursor_];
        if (word == 0) continue;
        const uint32_t bit = static_cast<uint32_t>(std::countr_zero(word));
        word &= word - 1;
        const uint32_t position = static_cast<uint32_t>(cursor_) * 64 + bit;
        doc_ = offset_ + position;
        if constexpr (kScoring) {
          score_ = (*scores_)[position];
          (*scores_)[position] = 0.0f;
        }
        return doc_;
      }
      if (!refill()) {
        doc_ = TERMINATED;
        return doc_;
      }
    }
  }

  DocId seek(DocId target) override {
    if (doc_ >= target) return doc_;
    const uint32_t gap = target - offset_;
    if (gap < kUnionWindow) {
      const size_t new_cursor = gap / 64;
      for (size_t word = cursor_; word < new_cursor; ++word) {
        (*bitsets_)[word] = 0;
        if constexpr (kScoring) std::fill_n(scores_->begin() + static_cast<std::ptrdiff_t>(word * 64), 64, 0.0f);
      }
      cursor_ = std::max(cursor_, new_cursor);
      while (doc_ < target) advance();
      return doc_;
    }
    bitsets_->fill(0);
    if constexpr (kScoring) scores_->fill(0.0f);
    for (size_t i = 0; i < docsets_.size();) {
      auto& child = deref(docsets_[i]);
      if (child.doc() < target && child.seek(target) == TERMINATED) {
        docsets_.erase(docsets_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (!refill()) {
      doc_ = TERMINATED;
      return doc_;
    }
    return advance();
  }

  DocId doc() const override { return doc_; }
  uint32_t size_hint() const override {
    uint32_t hint = 0;
    for (const Child& child : docsets_) hint = std::max(hint, deref(child).size_hint());
    return hint;
  }
  // Counts window by window from the bits; consumes the union.
  uint32_t count_including_deleted() override {
    if (doc_ == TERMINATED) return 0;
    uint32_t count = 1;
    for (size_t word = cursor_; word < kWords; ++word) count += static_cast<uint32_t>(std::popcount((*bitsets_)[word]));
    bitsets_->fill(0);
    while (refill()) {
      for (uint64_t word : *bitsets_) count += static_cast<uint32_t>(std::popcount(word));
      bitsets_->fill(0);
    }
    cursor_ = kWords;
    doc_ = TERMINATED;
    return count;
  }
  Score score() override { return score_; }

 private:
  static constexpr size_t kWords = kUnionWindow / 64;

  // Loads the next window from the children; false when none is left.
  bool refill() {
    if (docsets_.empty()) return false;
    DocId min_doc = TERMINATED;
    for (const Child& child : docsets_) min_doc = std::min(min_doc, deref(child).doc());
    offset_ = min_doc;
    doc_ = min_doc;
    cursor_ = 0;
    for (size_t i = 0; i < docsets_.size();) {
      auto& child = deref(docsets_[i]);
      bool removed = false;
      for (DocId d = child.doc(); d - min_doc < kUnionWindow; d = child.doc()) {
        const uint32_t position = d - min_doc;
        (*bitsets_)[position / 64] |= uint64_t{1} << (position % 64);
        if constexpr (kScoring) (*scores_)[position] += child.score();
        if (child.advance() == TERMINATED) {
          docsets_.erase(docsets_.begin() + static_cast<std::ptrdiff_t>(i));
          removed = true;
          break;
        }
      }
      if (!removed) ++i;
    }
    return true;
  }

  std::vector<Child> docsets_;
  std::unique_ptr<std::array<uint64_t, kWords>> bitsets_;
  std::unique_ptr<std::array<Score, kUnionWindow>> scores_;
  size_t cursor_ = kWords;
  DocId offset_ = 0;
  DocId doc_ = 0;
  Score score_ = 0.0f;
};

}  // namespace korvane
