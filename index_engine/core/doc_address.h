// `DocAddress`: where a hit lives in one searcher: the segment's ordinal in
// that searcher's list of segment readers and the document id inside the
// segment. Meaningful only with the searcher (or a searcher of the same
// generation) that produced it: other generations number their segments
// differently.
#pragma once

#include <compare>
#include <cstdint>

namespace korvane {

struct DocAddress {
  uint32_t segment_ord = 0;
  uint32_t doc_id = 0;

  auto operator<=>(const DocAddress&) const = default;
};

}  // namespace korvane
