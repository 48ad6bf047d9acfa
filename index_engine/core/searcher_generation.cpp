/*
 * Builds a generation's identity by mapping each reader's segment id to its delete opstamp.
 */
#include "index_engine/core/searcher_generation.h"

#include "index_engine/core/segment_reader.h"

namespace korvane {

SearcherGeneration SearcherGeneration::from_segment_readers(std::span<const SegmentReader> readers,
                                                            uint64_t generation_id) {
  std::map<SegmentId, std::optional<Opstamp>> segments;
  // `emplace` keeps the first entry if two readers carry the same id.
  for (const SegmentReader& reader : readers) segments.emplace(reader.segment_id(), reader.delete_opstamp());
  return SearcherGeneration(std::move(segments), generation_id);
}

}  // namespace korvane
