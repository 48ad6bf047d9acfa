#include "index_engine/core/segment.h"

namespace korvane {

std::expected<FileSlice, OpenReadError> Segment::open_read(SegmentComponent component) const {
  return index_.directory().open_read(Path(meta_.relative_path(component)));
}

std::expected<BufferedFileWriter, OpenWriteError> Segment::open_write(SegmentComponent component) const {
  return index_.directory().open_write(Path(meta_.relative_path(component)));
}

}  // namespace korvane
