/*
 * Turns documents into their binary form and back, and reduces them to what the document store
 * keeps. Writing appends to the caller's buffer and cuts it back to its starting length on
 * failure, at the level of the field value and again of the whole document. Reading takes the
 * count first and then that many field values, passing on the first error.
 */
#include "index_engine/schema/document.h"

#include <algorithm>

namespace korvane {
namespace {

// The smallest binary field value: a 4-byte field number and a 1-byte value
// (an empty text still has its length byte, so this is a safe lower bound).
constexpr size_t kMinFieldValueLen = 5;

}  // namespace

IoResult<void> FieldValue::serialize(std::vector<uint8_t>& out) const {
  const size_t start = out.size();
  write_u32_le(field.field_id(), out);
  auto written = value.serialize_binary(out);
  if (!written) out.resize(start);  // nothing of a failed field value stays behind
  return written;
}

IoResult<FieldValue> FieldValue::deserialize(ByteCursor& cursor) {
  auto field_id = read_u32_le(cursor);
  if (!field_id) return std::unexpected(field_id.error());
  auto value = Value::deserialize_binary(cursor);
  if (!value) return std::unexpected(value.error());
  return FieldValue{Field(*field_id), std::move(*value)};
}

// A linear scan in the order of adding. The pointer refers into this document, so it must not be
// used after field values are added or removed.
const Value* Document::get_first(Field field) const {
  for (const FieldValue& fv : field_values_)
    if (fv.field == field) return &fv.value;
  return nullptr;
}

void Document::retain_stored(const Schema& schema) {
  // Erasing first means that texts about to be dropped are not converted; the order of the
  // remaining values is kept.
  std::erase_if(field_values_,
                [&](const FieldValue& fv) { return !schema.get_field_entry(fv.field).is_stored(); });
  for (FieldValue& fv : field_values_) {
    // The new value is complete before the assignment replaces the one that the pointer refers
    // into.
    if (const PreTokenizedString* pre = fv.value.as_pre_tokenized_text()) fv.value = Value::str(pre->text);
  }
}

IoResult<void> Document::serialize(std::vector<uint8_t>& out) const {
  const size_t start = out.size();
  write_vint_u64(field_values_.size(), out);
  for (const FieldValue& fv : field_values_) {
    if (auto written = fv.serialize(out); !written) {
      out.resize(start);  // a failed document leaves the buffer as it was
      return written;
    }
  }
  return {};
}

IoResult<void> Document::serialize_stored(const Schema& schema, std::vector<uint8_t>& out) const {
  const size_t start = out.size();
  const auto stored = [&](const FieldValue& fv) { return schema.get_field_entry(fv.field).is_stored(); };
  // The count must cover the stored values alone, since a reader takes exactly that many: with
  // three values of which one is not stored, 2 is written.
  write_vint_u64(static_cast<uint64_t>(std::count_if(field_values_.begin(), field_values_.end(), stored)), out);
  for (const FieldValue& fv : field_values_) {
    if (!stored(fv)) continue;
    IoResult<void> written;
    if (const PreTokenizedString* pre = fv.value.as_pre_tokenized_text()) {
      // The plain text goes into a temporary field value, so the tokens stay in this document.
      written = FieldValue{fv.field, Value::str(pre->text)}.serialize(out);
    } else {
      written = fv.serialize(out);
    }
    if (!written) {
      // Removes the count and the values already written too, which the failed field value's own
      // cleanup does not reach.
      out.resize(start);
      return written;
    }
  }
  return {};
}

IoResult<std::vector<FieldValue>> Document::deserialize_field_values(ByteCursor& cursor, uint64_t count) {
  // With 20 bytes left, room for at most 4 values is reserved, however large the count is; the
  // vector can still grow.
  std::vector<FieldValue> out;
  // A corrupt count must not reserve more than the input could hold.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(count, cursor.size() / kMinFieldValueLen)));
  for (uint64_t i = 0; i < count; ++i) {
    auto fv = FieldValue::deserialize(cursor);
    if (!fv) return std::unexpected(fv.error());
    out.push_back(std::move(*fv));
  }
  return out;
}

IoResult<Document> Document::deserialize(ByteCursor& cursor) {
  auto count = read_vint_u64(cursor);
  if (!count) return std::unexpected(count.error());
  auto field_values = deserialize_field_values(cursor, *count);
  if (!field_values) return std::unexpected(field_values.error());
  // Bytes after the last field value are not looked at, so the caller decides whether any may
  // follow.
  return Document(std::move(*field_values));
}

}  // namespace korvane
