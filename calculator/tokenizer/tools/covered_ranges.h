// Which positions of a line some range already covers. The tokens and the
// highlight spans of a line refuse a new range whose first or last position
// lies inside an earlier one; asking every earlier range made a long line
// cost the square of its length. Ranges may nest, so only their union
// matters: it is kept as disjoint stretches ordered by start.
#pragma once

#include <cstddef>
#include <map>

namespace tallivore {

class CoveredRanges {
 public:
  // Adds [start, end); an empty or reversed range covers nothing.
  void add(size_t start, size_t end);

  // Whether some added range [s, e) holds s <= position < e.
  bool covers(size_t position) const;

  // Whether a range [start, end) would have its start or its last position
  // inside an added range: s <= start < e, or s < end <= e.
  bool overlaps_an_end(size_t start, size_t end) const {
    return covers(start) || (end > 0 && covers(end - 1));
  }

  void clear() { stretches_.clear(); }

 private:
  std::map<size_t, size_t> stretches_;  // start -> end; disjoint, not touching
};

}  // namespace tallivore
