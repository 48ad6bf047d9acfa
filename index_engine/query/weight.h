// `Weight`: a query compiled for one searcher. It builds one scorer per
// segment and runs whole segments through callbacks; it is immutable once
// built, so the segment steps of one search may share it across threads.
//
// The segment reader is the index layer's; the query side only passes it on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "index_engine/common/bitset.h"
#include "index_engine/common/error.h"
#include "index_engine/query/explanation.h"
#include "index_engine/query/scorer.h"

namespace korvane {

class SegmentReader;

// Called with each matching document and its score, in increasing order.
using VisitCallback = std::function<void(DocId, Score)>;
// Called only for a document scoring strictly above the current threshold;
// returns the new threshold.
using PruningCallback = std::function<Score(DocId, Score)>;

class Weight {
 public:
  virtual ~Weight() = default;

  // Every score of the scorer is multiplied by `boost`.
  virtual Result<std::unique_ptr<Scorer>> scorer(const SegmentReader& reader, Score boost) const = 0;
  virtual Result<Explanation> explain(const SegmentReader& reader, DocId doc) const = 0;
  // Matching live documents of the segment: by default the scorer counted
  // against the segment's alive set (every document when it has none).
  virtual Result<uint32_t> count(const SegmentReader& reader) const;
  virtual Result<void> for_each(const SegmentReader& reader, const VisitCallback& callback) const;
  virtual Result<void> for_each_above_threshold(Score threshold, const SegmentReader& reader,
                                                const PruningCallback& callback) const;
  // False only when no document of the segment can match, found without
  // building a scorer (a term the segment lacks); true when unsure.
  virtual Result<bool> may_match(const SegmentReader& reader) const;
};

// The shared forms of the weight operations, over a scorer already built:
// the live documents (all remaining ones without an alive set); every
// document with its score; and the documents scoring strictly above a
// threshold that the callback raises (equal or unordered scores are not
// passed on).
uint32_t count_in_segment(Scorer& scorer, const BitSetView* alive);
void for_each_scored(Scorer& scorer, const VisitCallback& callback);
void for_each_above(Scorer& scorer, Score threshold, const PruningCallback& callback);

}  // namespace korvane
