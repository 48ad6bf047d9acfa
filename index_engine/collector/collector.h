// `Collector`: what a search gathers. The searcher runs `collect_segment`
// once per segment (possibly on several threads at once, so a collector is
// only read while it collects) and hands the per-segment results, in
// segment order, to `merge_fruits`. A collector that requires scoring gets
// a weight built for scores; one that only needs the matching documents
// lets the weight skip what serves scoring alone.
#pragma once

#include <cstdint>
#include <vector>

#include "index_engine/common/error.h"

namespace korvane {

class SegmentReader;
class Weight;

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
};

}  // namespace korvane
