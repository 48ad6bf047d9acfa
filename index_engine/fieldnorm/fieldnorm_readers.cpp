#include "index_engine/fieldnorm/fieldnorm_readers.h"

namespace korvane {

Result<FieldNormReaders> FieldNormReaders::open(const FileSlice& file) {
  auto composite = CompositeFile::open(file);
  if (!composite) return std::unexpected(EngineError(composite.error()));
  // Each slot's smallest id is found when first asked for; the places that
  // keep it are made here, so that asking for a field's norms takes no lock.
  auto min_ids = std::make_shared<MinIds>();
  for (const uint32_t field : composite->fields_at(0)) min_ids->emplace(field, std::make_shared<std::atomic<int>>(-1));
  return FieldNormReaders(std::make_shared<const CompositeFile>(std::move(*composite)), std::move(min_ids));
}

Result<std::optional<FieldNormReader>> FieldNormReaders::get_field(Field field) const {
  const std::optional<FileSlice> slot = file_->slot_slice(field.field_id(), 0);
  if (!slot) return std::nullopt;
  auto ids = slot->read_bytes();
  if (!ids) return std::unexpected(EngineError(ids.error()));
  const auto min_id = min_ids_->find(field.field_id());
  return FieldNormReader(std::move(*ids), min_id != min_ids_->end() ? min_id->second : nullptr);
}

}  // namespace korvane
