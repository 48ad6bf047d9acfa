// `Collector`: what a search gathers. The searcher runs `collect_segment`
// once per segment (possibly on several threads at once, so a collector is
// only read while it collects) and hands the per-segment results, in
// segment order, to `merge_fruits`. A collector that requires scoring gets
// a weight built for scores; one that only needs the matching documents
// lets the weight skip what serves scoring alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "index_engine/common/error.h"

namespace korvane {

class SegmentReader;
class Weight;

// What the segment steps of one search share, made by the collector when
// the search starts; segment steps may run at once on several threads.
class SearchShare {
 public:
  virtual ~SearchShare() = default;
};

template <class SegmentFruit, class Fruit = SegmentFruit>
class Collector {
 public:
  using SegmentFruitType = SegmentFruit;
  using FruitType = Fruit;

  virtual ~Collector() = default;

  virtual bool requires_scoring() const = 0;
  virtual Result<SegmentFruit> collect_segment(const Weight& weight, uint32_t segment_ord,
                                               const SegmentReader& reader) const = 0;
  virtual Result<Fruit> merge_fruits(std::vector<SegmentFruit> segment_fruits) const = 0;

  // A search's shared state (none by default), and the segment step that
  // gets it; without an override the step is `collect_segment`.
  virtual std::unique_ptr<SearchShare> start_search() const { return nullptr; }
  virtual Result<SegmentFruit> collect_segment_shared(const Weight& weight, uint32_t segment_ord,
                                                      const SegmentReader& reader, SearchShare*) const {
    return collect_segment(weight, segment_ord, reader);
  }
};

}  // namespace korvane
