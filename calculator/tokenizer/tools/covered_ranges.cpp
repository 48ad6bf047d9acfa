/*
 * Keeps the union of the added ranges as separate stretches, so a lookup needs to check only one
 * of them.
 */
#include "calculator/tokenizer/tools/covered_ranges.h"

#include <algorithm>
#include <iterator>

namespace tallivore {

void CoveredRanges::add(size_t start, size_t end) {
  if (start >= end) return;
  // Only the stretch before can reach start. With [0,3) and [5,8) stored, adding [2,6) swallows
  // both and leaves [0,8).
  auto at = stretches_.upper_bound(start);
  if (at != stretches_.begin() && std::prev(at)->second >= start) --at;
  // Every stretch that overlaps or touches the new range joins it.
  while (at != stretches_.end() && at->first <= end) {
    start = std::min(start, at->first);
    end = std::max(end, at->second);
    at = stretches_.erase(at);
  }
  stretches_.emplace_hint(at, start, end);
}

bool CoveredRanges::covers(size_t position) const {
  auto after = stretches_.upper_bound(position);
  if (after == stretches_.begin()) return false;
  return position < std::prev(after)->second;
}

}  // namespace tallivore
