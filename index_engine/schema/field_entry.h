// `FieldEntry`: one field of the schema, its name and its type with options.
// The constructors require a valid name (not empty, not starting with '-');
// entries read from JSON take their name unchanged.
//
// JSON form: {"name": ..., "type": "text"|"u64"|..., "options": {...}}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json/error.h"
#include "common/json/value.h"
#include "index_engine/schema/field_type.h"

namespace korvane {

bool is_valid_field_name(std::string_view name);

class FieldEntry {
 public:
  // An invalid name is a programming fault and stops the process.
  static FieldEntry new_text(std::string name, TextOptions options);
  static FieldEntry new_bytes(std::string name, BytesOptions options);
  // Any type; the name is taken as it is.
  FieldEntry(std::string name, FieldType field_type) : name_(std::move(name)), field_type_(std::move(field_type)) {}

  const std::string& name() const { return name_; }
  const FieldType& field_type() const { return field_type_; }

  bool is_indexed() const { return field_type_.is_indexed(); }
  bool is_stored() const { return field_type_.is_stored(); }
  bool has_fieldnorms() const { return field_type_.has_fieldnorms(); }
  std::optional<IndexRecordOption> index_record_option() const { return field_type_.index_record_option(); }
  Type value_type() const { return field_type_.value_type(); }

  nlohmann::ordered_json to_json() const;
  static quelto::json::Result<FieldEntry> from_json(const quelto::json::Value& value);

  bool operator==(const FieldEntry&) const = default;

 private:
  std::string name_;
  FieldType field_type_;
};

}  // namespace korvane
