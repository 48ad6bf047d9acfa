#include "index_engine/core/segment.h"

namespace korvane {

std::expected<FileSlice, OpenReadError> Segment::open_read(SegmentComponent component) const {
  return index_.directory().open_read(Path(meta_.relative_path(component)));
}

Result<FileSlice> Segment::open_read_verified(SegmentComponent component) const {
  return index_.directory().open_read_verified(Path(meta_.relative_path(component)));
}

Result<void> Segment::verify_checksums() const {
  for (SegmentComponent component : kAllSegmentComponents) {
    if (component == SegmentComponent::TempStore) continue;
    if (component == SegmentComponent::Delete && meta_.num_deleted_docs() == 0) continue;
    if (component == SegmentComponent::Positions) {
      auto exists = index_.directory().exists(Path(meta_.relative_path(component)));
      if (!exists) return std::unexpected(EngineError(exists.error()));
      if (!*exists) continue;
    }
    if (auto verified = open_read_verified(component); !verified) return std::unexpected(std::move(verified.error()));
  }
  return {};
}

std::expected<BufferedFileWriter, OpenWriteError> Segment::open_write(SegmentComponent component) const {
  return index_.directory().open_write(Path(meta_.relative_path(component)));
}

}  // namespace korvane
