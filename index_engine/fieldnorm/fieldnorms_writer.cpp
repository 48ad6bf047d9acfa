/*
 * Gathers one norm byte per document in a buffer for each field that keeps norms, then writes each
 * buffer as a slot. Buffers are indexed by field id, and an empty optional marks a field without
 * norms, which the other methods skip. A buffer ends at the last document recorded, so
 * `fill_up_to_max_doc` has to run before `serialize` for the slots to cover trailing documents
 * that lacked the field.
 */
#include "index_engine/fieldnorm/fieldnorms_writer.h"

#include "index_engine/common/fatal.h"
#include "index_engine/fieldnorm/fieldnorm_table.h"

namespace korvane {
namespace {

constexpr size_t kInitialDocCapacity = 1000;

}  // namespace

FieldNormsWriter FieldNormsWriter::for_schema(const Schema& schema) {
  FieldNormsWriter writer;
  writer.buffers_.resize(schema.num_fields());
  for (size_t i = 0; i < schema.num_fields(); ++i) {
    if (!schema.fields()[i].has_fieldnorms()) continue;
    writer.buffers_[i].emplace().reserve(kInitialDocCapacity);
  }
  return writer;
}

void FieldNormsWriter::record(uint32_t doc, Field field, uint32_t fieldnorm) {
  if (field.field_id() >= buffers_.size() || !buffers_[field.field_id()]) return;
  std::vector<uint8_t>& ids = *buffers_[field.field_id()];
  // The buffer's size is the lowest document still accepted, so an earlier document fails here as
  // well as a repeated one. With size 3 and document 5, documents 3 and 4 get id 0 and the new id
  // lands at index 5.
  check(ids.size() <= doc, "Cannot register a given fieldnorm twice");
  ids.resize(doc, 0);
  ids.push_back(fieldnorm_to_id(fieldnorm));
}

void FieldNormsWriter::fill_up_to_max_doc(uint32_t max_doc) {
  for (auto& ids : buffers_) {
    if (ids) ids->resize(max_doc, 0);
  }
}

size_t FieldNormsWriter::mem_usage() const {
  size_t total = 0;
  for (const auto& ids : buffers_) {
    if (ids) total += ids->capacity();
  }
  return total;
}

IoResult<void> FieldNormsWriter::serialize(CompositeFileWriter writer,
                                           std::optional<std::span<const uint32_t>> new_doc_id_to_old) const {
  std::vector<uint8_t> mapped;
  for (size_t field = 0; field < buffers_.size(); ++field) {
    if (!buffers_[field]) continue;
    std::span<const uint8_t> ids = *buffers_[field];
    if (new_doc_id_to_old) {
      // Ids 5, 7, 9 with the list 2, 0, 1 become 9, 5, 7. `ids` then views `mapped`, which must
      // stay unchanged until the slot is written.
      mapped.clear();
      for (const uint32_t old_doc : *new_doc_id_to_old) {
        check(old_doc < ids.size(), "assertion failed: old doc id within the field norms");
        mapped.push_back(ids[old_doc]);
      }
      ids = mapped;
    }
    if (auto written = writer.begin_slot(static_cast<uint32_t>(field), 0).write_all(ids); !written) return written;
    if (auto flushed = writer.flush(); !flushed) return flushed;
  }
  return std::move(writer).close();
}

const std::vector<uint8_t>* FieldNormsWriter::fieldnorm_ids(Field field) const {
  if (field.field_id() >= buffers_.size() || !buffers_[field.field_id()]) return nullptr;
  return &*buffers_[field.field_id()];
}

}  // namespace korvane
