// The opened field-norm file of one segment: a composite file with one slot
// (field, 0) per field that records norms. Shared by every clone of the
// segment reader; immutable.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>

#include "index_engine/common/error.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/directory/file_slice.h"
#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/schema/field.h"

namespace korvane {

class FieldNormReaders {
 public:
  // Reads the slot table; an unreadable one is an `IoError`.
  static Result<FieldNormReaders> open(const FileSlice& file);

  // The norms of `field`, or none when the segment holds none for it; a read
  // error is an `IoError`.
  Result<std::optional<FieldNormReader>> get_field(Field field) const;

 private:
  // Each field's smallest id (-1 until first asked for); the map itself is
  // fixed when the file opens.
  using MinIds = std::unordered_map<uint32_t, std::shared_ptr<std::atomic<int>>>;

  FieldNormReaders(std::shared_ptr<const CompositeFile> file, std::shared_ptr<const MinIds> min_ids)
      : file_(std::move(file)), min_ids_(std::move(min_ids)) {}

  std::shared_ptr<const CompositeFile> file_;
  std::shared_ptr<const MinIds> min_ids_;
};

}  // namespace korvane
