// `DocSet`: an iterator over the increasing document numbers of one segment.
// A set stands on its first document from the moment it exists (`doc` is
// `TERMINATED` for an empty set) and only moves forward; once exhausted it
// reports `TERMINATED` from then on.
//
// `seek`, `fill_buffer` and the two counts have shared forms built on
// `advance` and `doc`; a set overrides them when it can do better.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "index_engine/common/bitset.h"
#include "index_engine/query/score.h"

namespace korvane {

// Whether `doc` is alive in a segment's alive set: bit doc mod 8 of byte
// doc / 8. Documents past the set's end are not alive.
inline bool is_alive(const BitSetView& alive, DocId doc) { return doc < alive.max_value() && alive.contains(doc); }

class DocSet {
 public:
  virtual ~DocSet() = default;

  // The next document, or `TERMINATED`.
  virtual DocId advance() = 0;
  // The first document not below `target` (at most `TERMINATED`); the
  // current one, unmoved, when it is not below the target.
  virtual DocId seek(DocId target);
  // Stores documents from the current one on and moves past them; returns
  // how many were stored. A full buffer leaves the set on the first document
  // not stored.
  virtual size_t fill_buffer(std::span<DocId> buffer);
  virtual DocId doc() const = 0;
  // An estimate of the number of documents, used to order intersections.
  virtual uint32_t size_hint() const = 0;
  // The remaining documents alive in `alive`; consumes the set.
  virtual uint32_t count(const BitSetView& alive);
  // The remaining documents; consumes the set.
  virtual uint32_t count_including_deleted();
};

}  // namespace korvane
