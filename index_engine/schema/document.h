// `Document`: what the application hands to the index writer and what the
// document store gives back — a list of field values in the order they were
// added; a field may occur any number of times. Binary form: the number of
// field values as a VInt, then each field value (field number as u32
// little-endian, then the value's binary form, see value.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "index_engine/common/error.h"
#include "index_engine/common/vint.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/schema.h"
#include "index_engine/schema/value.h"

namespace korvane {

struct FieldValue {
  Field field;
  Value value;

  IoResult<void> serialize(std::vector<uint8_t>& out) const;
  static IoResult<FieldValue> deserialize(ByteCursor& cursor);

  bool operator==(const FieldValue&) const = default;
};

class Document {
 public:
  Document() = default;
  explicit Document(std::vector<FieldValue> field_values) : field_values_(std::move(field_values)) {}

  void add(FieldValue field_value) { field_values_.push_back(std::move(field_value)); }
  void add(Field field, Value value) { field_values_.push_back({field, std::move(value)}); }

  // The value of the first field value of `field`, or nullptr.
  const Value* get_first(Field field) const;

  std::span<const FieldValue> field_values() const { return field_values_; }
  size_t len() const { return field_values_.size(); }
  bool is_empty() const { return field_values_.empty(); }

  // What the document store keeps: the values of stored fields, in order,
  // pre-tokenized texts turned into plain texts. Every field must belong to
  // `schema`.
  void retain_stored(const Schema& schema);

  IoResult<void> serialize(std::vector<uint8_t>& out) const;
  // The binary form of the document `retain_stored` would leave, written
  // without changing this one.
  IoResult<void> serialize_stored(const Schema& schema, std::vector<uint8_t>& out) const;
  // The values themselves, for a caller that refills a document in place
  // to keep the storage of its values.
  std::vector<FieldValue>& field_values_mut() { return field_values_; }
  // Reads `count` field values; the first failure ends the read.
  static IoResult<std::vector<FieldValue>> deserialize_field_values(ByteCursor& cursor, uint64_t count);
  // Reads the count, then the field values.
  static IoResult<Document> deserialize(ByteCursor& cursor);

  bool operator==(const Document&) const = default;

 private:
  std::vector<FieldValue> field_values_;
};

}  // namespace korvane
