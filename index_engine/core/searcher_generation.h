// `SearcherGeneration`: the identity of one set of segment readers, the set
// a reload of the index reader opened. Every searcher of the set holds the
// same tracked generation, so the generation is live while any of them is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "index_engine/core/opstamp.h"
#include "index_engine/core/segment_id.h"

namespace korvane {

class SegmentReader;

class SearcherGeneration {
 public:
  // One entry per reader: its segment id and delete opstamp.
  static SearcherGeneration from_segment_readers(std::span<const SegmentReader> readers, uint64_t generation_id);

  uint64_t generation_id() const { return generation_id_; }
  // Ordered by the ids' bytes.
  const std::map<SegmentId, std::optional<Opstamp>>& segments() const { return segments_; }

 private:
  SearcherGeneration(std::map<SegmentId, std::optional<Opstamp>> segments, uint64_t generation_id)
      : segments_(std::move(segments)), generation_id_(generation_id) {}

  std::map<SegmentId, std::optional<Opstamp>> segments_;
  uint64_t generation_id_ = 0;
};

}  // namespace korvane
