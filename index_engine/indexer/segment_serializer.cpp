/*
 * Creates the output files of a new segment, wraps each handle in the writer for its format and
 * gathers the writers in one movable object. Each opening step can return early with its error, so
 * the object exists only when all its writers do. Callers then write through it, may swap the
 * store writer or take the field-norm writer out, and end with `close`, which uses the object up.
 */
#include "index_engine/indexer/segment_serializer.h"

#include <memory>

#include "index_engine/indexer/postings_files.h"

namespace korvane {

namespace {

Result<StoreWriter> store_writer_over(BufferedFileWriter file, const Segment& segment) {
  const IndexSettings& settings = segment.index().settings();
  auto writer = StoreWriter::create(std::make_unique<BufferedFileWriter>(std::move(file)),
                                    settings.docstore_compression, settings.docstore_blocksize);
  if (!writer) return std::unexpected(EngineError(writer.error()));
  return std::move(*writer);
}

}  // namespace

Result<StoreWriter> open_store_writer(const Segment& segment, SegmentComponent component) {
  auto file = segment.open_write(component);
  if (!file) return std::unexpected(EngineError(file.error()));
  return store_writer_over(std::move(*file), segment);
}

SegmentSerializer::SegmentSerializer(Segment segment, StoreWriter store_writer,
                                     FastFieldSerializer fast_field_serializer,
                                     CompositeFileWriter fieldnorms_serializer,
                                     InvertedIndexSerializer postings_serializer)
    : segment_(std::move(segment)),
      store_writer_(std::move(store_writer)),
      fast_field_serializer_(std::move(fast_field_serializer)),
      fieldnorms_serializer_(std::move(fieldnorms_serializer)),
      postings_serializer_(std::move(postings_serializer)) {}

Result<SegmentSerializer> SegmentSerializer::for_segment(Segment segment, bool is_in_merge) {
  const bool sorted = segment.index().settings().sort_by_field.has_value();
  // For an index with a sort field, `is_in_merge` false gives `TempStore` and true gives `Store`;
  // without a sort field both give `Store`.
  const SegmentComponent store_component =
      (is_in_merge || !sorted) ? SegmentComponent::Store : SegmentComponent::TempStore;
  auto store_file = segment.open_write(store_component);
  if (!store_file) return std::unexpected(EngineError(store_file.error()));
  auto fast_file = segment.open_write(SegmentComponent::FastFields);
  if (!fast_file) return std::unexpected(EngineError(fast_file.error()));
  auto fieldnorm_file = segment.open_write(SegmentComponent::FieldNorms);
  if (!fieldnorm_file) return std::unexpected(EngineError(fieldnorm_file.error()));
  auto postings = open_inverted_index_serializer(segment);
  if (!postings) return std::unexpected(postings.error());
  // This reads the index settings through `segment`, so it has to come before `segment` is moved
  // into the serializer.
  auto store = store_writer_over(std::move(*store_file), segment);
  if (!store) return std::unexpected(store.error());
  return SegmentSerializer(std::move(segment), std::move(*store),
                           FastFieldSerializer(CompositeFileWriter(std::move(*fast_file))),
                           CompositeFileWriter(std::move(*fieldnorm_file)), std::move(*postings));
}

// Moving the writer out alone would leave the optional engaged, and `close` would then close a
// moved-from writer. The exchange empties it, so `close` skips the field norms.
std::optional<CompositeFileWriter> SegmentSerializer::extract_fieldnorms_serializer() {
  return std::exchange(fieldnorms_serializer_, std::nullopt);
}

// The writer handed back is not closed here, and `close` ends just the one now in place. The swap
// move-constructs both, so `StoreWriter` needs no move assignment.
StoreWriter SegmentSerializer::replace_store_writer(StoreWriter store_writer) {
  StoreWriter previous = std::move(*store_writer_);
  store_writer_.reset();
  store_writer_.emplace(std::move(store_writer));
  return previous;
}

Result<void> SegmentSerializer::close() && {
  if (fieldnorms_serializer_) {
    if (auto closed = std::move(*fieldnorms_serializer_).close(); !closed) return std::unexpected(closed.error());
    fieldnorms_serializer_.reset();
  }
  if (auto closed = std::move(fast_field_serializer_).close(); !closed) return std::unexpected(closed.error());
  if (auto closed = std::move(postings_serializer_).close(); !closed) return std::unexpected(closed.error());
  // No check is needed: the constructor fills this optional and `replace_store_writer` refills it
  // before returning.
  if (auto closed = std::move(*store_writer_).close(); !closed) return std::unexpected(closed.error());
  return {};
}

}  // namespace korvane
