// `SegmentSerializer`: the writers of one new segment's files, opened
// together when the segment is started and closed together, in a fixed
// order, when it is done. Both a worker's segment writer and a merge write
// through one. Files are created in this order: the document store, ".fast",
// ".fieldnorm", then ".term", ".idx" and ".pos". A worker's segment of an
// index sorted by a field stores its documents in arrival order in
// ".store.temp"; the writer rewrites them in sorted order into ".store" when
// it finishes. A merge always writes ".store".
//
// Closing ends the field-norm file (when its writer was not taken out), the
// fast fields, the inverted index, then the store; the first failure stops
// it and the files after it stay unfinished. A failed serializer leaves
// partial managed files behind, which no living segment names, so the next
// garbage collection deletes them.
#pragma once

#include <optional>

#include "index_engine/common/error.h"
#include "index_engine/core/segment.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/fastfield/fast_field_serializer.h"
#include "index_engine/postings/inverted_index_serializer.h"
#include "index_engine/store/store_writer.h"

namespace korvane {

class SegmentSerializer {
 public:
  // The first file that cannot be created ends the call with its
  // `OpenWriteError`; the handles opened before it are dropped unfinished.
  static Result<SegmentSerializer> for_segment(Segment segment, bool is_in_merge);

  SegmentSerializer(SegmentSerializer&&) noexcept = default;
  SegmentSerializer& operator=(SegmentSerializer&&) = delete;

  const Segment& segment() const { return segment_; }
  StoreWriter& store_writer() { return *store_writer_; }
  const StoreWriter& store_writer() const { return *store_writer_; }
  FastFieldSerializer& fast_field_serializer() { return fast_field_serializer_; }
  InvertedIndexSerializer& postings_serializer() { return postings_serializer_; }

  // Hands the field-norm writer to the caller, who then closes it; none once
  // taken.
  std::optional<CompositeFileWriter> extract_fieldnorms_serializer();

  // Puts `store_writer` in place of the current store writer and returns
  // the one it replaces.
  StoreWriter replace_store_writer(StoreWriter store_writer);

  // Any failure is an `IoError`.
  Result<void> close() &&;

 private:
  SegmentSerializer(Segment segment, StoreWriter store_writer, FastFieldSerializer fast_field_serializer,
                    CompositeFileWriter fieldnorms_serializer, InvertedIndexSerializer postings_serializer);

  Segment segment_;
  std::optional<StoreWriter> store_writer_;
  FastFieldSerializer fast_field_serializer_;
  std::optional<CompositeFileWriter> fieldnorms_serializer_;
  InvertedIndexSerializer postings_serializer_;
};

// The document store writer of a file of `segment`, compressing with the
// index settings' compressor.
Result<StoreWriter> open_store_writer(const Segment& segment, SegmentComponent component);

}  // namespace korvane
