#include "index_engine/fieldnorm/fieldnorm_readers.h"

namespace korvane {

Result<FieldNormReaders> FieldNormReaders::open(const FileSlice& file) {
  auto composite = CompositeFile::open(file);
  if (!composite) return std::unexpected(EngineError(composite.error()));
  return FieldNormReaders(std::make_shared<const CompositeFile>(std::move(*composite)));
}

Result<std::optional<FieldNormReader>> FieldNormReaders::get_field(Field field) const {
  const std::optional<FileSlice> slot = file_->slot_slice(field.field_id(), 0);
  if (!slot) return std::nullopt;
  auto ids = slot->read_bytes();
  if (!ids) return std::unexpected(EngineError(ids.error()));
  std::shared_ptr<std::atomic<int>> min_id;
  {
    const std::lock_guard lock(min_ids_->mutex);
    auto& cached = min_ids_->by_field[field.field_id()];
    if (!cached) cached = std::make_shared<std::atomic<int>>(-1);
    min_id = cached;
  }
  return FieldNormReader(std::move(*ids), std::move(min_id));
}

}  // namespace korvane
