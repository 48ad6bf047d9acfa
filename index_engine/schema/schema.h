// `Schema`: the fixed, ordered list of fields of an index with a look-up
// from name to `Field`. Declared once through `SchemaBuilder`, written as a
// JSON array of field entries into the index meta file and read back from
// it. Immutable once built and shared: copies of a `Schema` are handles on
// one instance, read by any number of threads without locking.
//
// Names need not be unique: a later field with an existing name takes the
// name over, and the earlier field stays reachable by its number only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/error.h"
#include "common/json/value.h"
#include "index_engine/common/error.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/field_entry.h"

namespace korvane {

namespace schema_detail {
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using FieldsMap = std::unordered_map<std::string, Field, NameHash, std::equal_to<>>;
}  // namespace schema_detail

class Schema;

class SchemaBuilder {
 public:
  SchemaBuilder() = default;

  // Appends the entry; its number is the count of entries before it.
  Field add_field(FieldEntry entry);
  // A text field; an invalid name stops the process.
  Field add_text_field(std::string_view name, TextOptions options);

  Schema build() &&;

 private:
  std::vector<FieldEntry> fields_;
  schema_detail::FieldsMap fields_map_;
};

class Schema {
 public:
  // The field that holds `name` (exact bytes), or none.
  std::optional<Field> get_field(std::string_view name) const;
  // The entry of a field of this schema; another number stops the process.
  const FieldEntry& get_field_entry(Field field) const;
  // The entries in field number order.
  std::span<const FieldEntry> fields() const { return inner_->fields; }
  size_t num_fields() const { return inner_->fields.size(); }

  // [{"name": ..., "type": ..., "options": {...}}, ...]
  nlohmann::ordered_json to_json() const;
  static quelto::json::Result<Schema> from_json(const quelto::json::Value& value);

  // Same entries in the same order.
  bool operator==(const Schema& other) const { return inner_->fields == other.inner_->fields; }

 private:
  friend class SchemaBuilder;
  struct Inner {
    std::vector<FieldEntry> fields;
    schema_detail::FieldsMap fields_map;
  };
  explicit Schema(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<const Inner> inner_;
};

// The schema errors of readers that miss a field's data, naming the field by
// its entry's name:
//   "Field(<name>) data was not found"
EngineError fast_field_data_not_found(const FieldEntry& entry);
//   "Field norm not found for field \"<name>\". Was the field set to record norm during indexing?"
EngineError field_norm_not_found(const FieldEntry& entry);

}  // namespace korvane
