// `BitSetDocSet`: the documents of a `BitSet` as a document set. `seek`
// jumps straight to the word of its target.
#pragma once

#include <bit>
#include <cstdint>

#include "index_engine/common/bitset.h"
#include "index_engine/query/doc_set.h"

namespace korvane {

class BitSetDocSet final : public DocSet {
 public:
  // Stands on the set's first document (`TERMINATED` when it has none).
  static BitSetDocSet from_bitset(BitSet docs) { return BitSetDocSet(std::move(docs)); }

  DocId advance() override {
    if (doc_ == TERMINATED) return doc_;
    if (cursor_bits_ == 0) {
      const auto next = docs_.next_nonzero_word(cursor_word_ + 1);
      if (!next) {
        doc_ = TERMINATED;
        return doc_;
      }
      cursor_word_ = static_cast<uint32_t>(*next);
      cursor_bits_ = docs_.word_at(*next);
    }
    const uint32_t bit = static_cast<uint32_t>(std::countr_zero(cursor_bits_));
    cursor_bits_ &= cursor_bits_ - 1;
    doc_ = cursor_word_ * 64 + bit;
    return doc_;
  }

  DocId seek(DocId target) override {
    if (target >= docs_.max_value()) {
      doc_ = TERMINATED;
      return doc_;
    }
    const uint32_t target_word = target / 64;
    if (target_word > cursor_word_) {
      cursor_word_ = target_word;
      cursor_bits_ = docs_.word_at(target_word) & (~uint64_t{0} << (target % 64));
      return advance();
    }
    while (doc_ < target) advance();
    return doc_;
  }

  DocId doc() const override { return doc_; }
  uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.len()); }

 private:
  explicit BitSetDocSet(BitSet docs) : docs_(std::move(docs)) {
    if (docs_.num_words() == 0) {
      doc_ = TERMINATED;
      return;
    }
    cursor_bits_ = docs_.word_at(0);
    advance();
  }

  BitSet docs_;
  uint64_t cursor_bits_ = 0;
  uint32_t cursor_word_ = 0;
  DocId doc_ = 0;
};

}  // namespace korvane
