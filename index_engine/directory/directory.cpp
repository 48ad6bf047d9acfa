/*
 * By default, a read asks the subclass for a byte source and slices all of it.
 */
#include "index_engine/directory/directory.h"

namespace korvane {

std::expected<FileSlice, OpenReadError> Directory::open_read(const Path& path) const {
  auto source = open_byte_source(path);
  if (!source) return std::unexpected(source.error());
  return FileSlice(std::move(*source));
}

}  // namespace korvane
