// `Segment`: one segment of an index, an `Index` clone paired with the
// segment's meta. It opens the segment's component files through the
// index's managed directory: reads take off and check the footer, writes
// record the file as managed and end it with the footer.
#pragma once

#include <vector>

#include "index_engine/core/index.h"
#include "index_engine/core/segment_component.h"
#include "index_engine/core/segment_meta.h"
#include "index_engine/directory/buffered_file_writer.h"
#include "index_engine/directory/file_slice.h"

namespace korvane {

class Segment {
 public:
  Segment(Index index, SegmentMeta meta) : index_(std::move(index)), meta_(std::move(meta)) {}

  const Index& index() const { return index_; }
  const SegmentMeta& meta() const { return meta_; }
  const SegmentId& id() const { return meta_.id(); }
  Schema schema() const { return index_.schema(); }

  // A missing file is `FileDoesNotExist`; whether that matters is the
  // caller's decision.
  std::expected<FileSlice, OpenReadError> open_read(SegmentComponent component) const;
  // `open_read` with the body checked against its footer's CRC (reads the
  // whole file); a mismatch is `DataCorruption` naming the file.
  Result<FileSlice> open_read_verified(SegmentComponent component) const;
  // Checks the CRC of every file the segment is made of, so that damage is
  // found before the files are copied into another segment. A missing
  // positions file is no damage (segments without positions have none).
  Result<void> verify_checksums() const;
  // The files `verify_checksums` checks: every component but the temporary
  // store, the delete file only when the segment has deletes, and the
  // positions file only when it exists.
  Result<std::vector<Path>> checksummed_files() const;
  // The file must not exist yet.
  std::expected<BufferedFileWriter, OpenWriteError> open_write(SegmentComponent component) const;

  Segment with_max_doc(uint32_t max_doc) const { return Segment(index_, meta_.with_max_doc(max_doc)); }
  Segment with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const {
    return Segment(index_, meta_.with_delete_meta(num_deleted_docs, opstamp));
  }

 private:
  Index index_;
  SegmentMeta meta_;
};

}  // namespace korvane
