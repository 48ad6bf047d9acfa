/*
 * Turns a component kind into the file name the segment's meta gives it and lets the index's
 * directory open or check that file. Verification lists the files first, then reads them one by
 * one and returns the first failure.
 */
#include "index_engine/core/segment.h"

namespace korvane {

std::expected<FileSlice, OpenReadError> Segment::open_read(SegmentComponent component) const {
  return index_.directory().open_read(Path(meta_.relative_path(component)));
}

Result<FileSlice> Segment::open_read_verified(SegmentComponent component) const {
  return index_.directory().open_read_verified(Path(meta_.relative_path(component)));
}

Result<void> Segment::verify_checksums() const {
  auto files = checksummed_files();
  if (!files) return std::unexpected(std::move(files.error()));
  for (const Path& file : *files) {
    if (auto verified = index_.directory().open_read_verified(file); !verified) {
      return std::unexpected(std::move(verified.error()));
    }
  }
  return {};
}

Result<std::vector<Path>> Segment::checksummed_files() const {
  std::vector<Path> files;
  for (SegmentComponent component : kAllSegmentComponents) {
    if (component == SegmentComponent::TempStore) continue;
    // Tests the count, not the presence of a delete meta, so a meta that records zero deleted
    // documents also leaves its file out.
    if (component == SegmentComponent::Delete && meta_.num_deleted_docs() == 0) continue;
    Path path(meta_.relative_path(component));
    // Only this component is probed; a failed probe is returned as an error, not taken as absence.
    if (component == SegmentComponent::Positions) {
      auto exists = index_.directory().exists(path);
      if (!exists) return std::unexpected(EngineError(exists.error()));
      if (!*exists) continue;
    }
    files.push_back(std::move(path));
  }
  return files;
}

std::expected<BufferedFileWriter, OpenWriteError> Segment::open_write(SegmentComponent component) const {
  return index_.directory().open_write(Path(meta_.relative_path(component)));
}

}  // namespace korvane
