// Intersections: the documents held by every child. The child with the
// smallest size hint (`left`) drives; the next one (`right`) and the rest
// (`others`, by ascending size hint) are leapfrogged with forward seeks, so
// the cost follows the rarest child. `Intersection` is the shared core over
// any children; `IntersectionScorer` the scorer kinds a boolean query
// builds: two term scorers held by value in the leading slots, or owned
// scorers throughout.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "index_engine/query/child_access.h"
#include "index_engine/query/scorer.h"
#include "index_engine/query/term_scorer.h"

namespace korvane {

template <class Pair, class Other>
class Intersection {
 public:
  // Aligns the children on their first common document.
  Intersection(Pair left, Pair right, std::vector<Other> others)
      : left_(std::move(left)), right_(std::move(right)), others_(std::move(others)) {
    align();
  }

  DocId advance() {
    DocId candidate = deref(left_).advance();
    while (true) {
      while (true) {
        const DocId r = deref(right_).seek(candidate);
        candidate = deref(left_).seek(r);
        if (candidate == r) break;
      }
      bool moved = false;
      for (Other& other : others_) {
        const DocId d = deref(other).seek(candidate);
        if (d > candidate) {
          candidate = deref(left_).seek(d);
          moved = true;
          break;
        }
      }
      if (!moved) return candidate;
    }
  }

  DocId seek(DocId target) {
    deref(left_).seek(target);
    return align();
  }

  DocId doc() const { return deref(left_).doc(); }
  uint32_t size_hint() const { return deref(left_).size_hint(); }

  // left + right, plus the others' scores summed from 0 in order.
  Score score() {
    Score rest = 0.0f;
    for (Other& other : others_) rest += deref(other).score();
    return (deref(left_).score() + deref(right_).score()) + rest;
  }

  Pair& left() { return left_; }
  Pair& right() { return right_; }
  std::vector<Other>& others() { return others_; }

 private:
  // Seeks the children, in order, to the largest current document until
  // they all stand on it.
  DocId align() {
    DocId candidate = std::max(deref(left_).doc(), deref(right_).doc());
    for (const Other& other : others_) candidate = std::max(candidate, deref(other).doc());
    const size_t n = 2 + others_.size();
    for (size_t k = 0; k < n;) {
      const DocId d = seek_child(k, candidate);
      if (d > candidate) {
        candidate = d;
        k = 0;
      } else {
        ++k;
      }
    }
    return candidate;
  }

  DocId seek_child(size_t k, DocId target) {
    if (k == 0) return deref(left_).seek(target);
    if (k == 1) return deref(right_).seek(target);
    return deref(others_[k - 2]).seek(target);
  }

  Pair left_;
  Pair right_;
  std::vector<Other> others_;
};

template <class Pair>
class IntersectionScorer final : public Scorer {
 public:
  IntersectionScorer(Pair left, Pair right, std::vector<std::unique_ptr<Scorer>> others)
      : core_(std::move(left), std::move(right), std::move(others)) {}

  DocId advance() override { return core_.advance(); }
  DocId seek(DocId target) override { return core_.seek(target); }
  DocId doc() const override { return core_.doc(); }
  uint32_t size_hint() const override { return core_.size_hint(); }
  Score score() override { return core_.score(); }

 private:
  Intersection<Pair, std::unique_ptr<Scorer>> core_;
};

using TermIntersectionScorer = IntersectionScorer<TermScorer>;
using BoxedIntersectionScorer = IntersectionScorer<std::unique_ptr<Scorer>>;

// The intersection of `scorers`: none gives an `EmptyScorer`, one is
// returned as it is; otherwise ordered by size hint (stable), and an
// `EmptyScorer` when they share no document.
std::unique_ptr<Scorer> intersect_scorers(std::vector<std::unique_ptr<Scorer>> scorers);

// The intersection of document sets held by value, ordered by size hint
// (stable) and aligned. Fewer than two sets break the caller's contract:
// `std::logic_error` "assertion failed: num_docsets >= 2".
template <class DocSetT>
Intersection<DocSetT, DocSetT> intersect_doc_sets(std::vector<DocSetT> doc_sets) {
  if (doc_sets.size() < 2) throw std::logic_error("assertion failed: num_docsets >= 2");
  std::stable_sort(doc_sets.begin(), doc_sets.end(),
                   [](const DocSetT& a, const DocSetT& b) { return a.size_hint() < b.size_hint(); });
  DocSetT left = std::move(doc_sets[0]);
  DocSetT right = std::move(doc_sets[1]);
  doc_sets.erase(doc_sets.begin(), doc_sets.begin() + 2);
  return Intersection<DocSetT, DocSetT>(std::move(left), std::move(right), std::move(doc_sets));
}

}  // namespace korvane
