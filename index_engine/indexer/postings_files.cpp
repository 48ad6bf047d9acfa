/*
 * Opens the three output files one after another and hands them, wrapped as composite files, to a
 * single serializer.
 */
#include "index_engine/indexer/postings_files.h"

namespace korvane {

Result<InvertedIndexSerializer> open_inverted_index_serializer(const Segment& segment) {
  auto terms = segment.open_write(SegmentComponent::Terms);
  // Returning here keeps the later files from being created at all once one has failed to open.
  if (!terms) return std::unexpected(EngineError(terms.error()));
  auto postings = segment.open_write(SegmentComponent::Postings);
  if (!postings) return std::unexpected(EngineError(postings.error()));
  auto positions = segment.open_write(SegmentComponent::Positions);
  if (!positions) return std::unexpected(EngineError(positions.error()));
  return InvertedIndexSerializer(CompositeFileWriter(std::move(*terms)), CompositeFileWriter(std::move(*postings)),
                                 CompositeFileWriter(std::move(*positions)), segment.schema());
}

}  // namespace korvane
