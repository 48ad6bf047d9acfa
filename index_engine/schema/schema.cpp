/*
 * Collects field entries in a builder, then freezes them into one shared block that the schema's
 * look-ups read. A name leads to a number through the map, and a number leads to an entry by its
 * index in the list. The JSON form holds only the entries, so reading passes each one through
 * add_field, which assigns the numbers and rebuilds the map.
 */
#include "index_engine/schema/schema.h"

#include "common/debug_text.h"
#include "common/json/record.h"
#include "index_engine/common/fatal.h"

namespace korvane {

Field SchemaBuilder::add_field(FieldEntry entry) {
  // Taken before the push, so the first entry gets 0.
  const Field field(static_cast<uint32_t>(fields_.size()));
  // Must run before `entry` is moved from. Adding "a", "b", "a" leaves "a" mapped to 2.
  fields_map_.insert_or_assign(entry.name(), field);
  fields_.push_back(std::move(entry));
  return field;
}

Field SchemaBuilder::add_text_field(std::string_view name, TextOptions options) {
  return add_field(FieldEntry::new_text(std::string(name), std::move(options)));
}

// Moves both containers out, so the builder is used up by the call.
Schema SchemaBuilder::build() && {
  auto inner = std::make_shared<Schema::Inner>();
  inner->fields = std::move(fields_);
  inner->fields_map = std::move(fields_map_);
  return Schema(std::move(inner));
}

std::optional<Field> Schema::get_field(std::string_view name) const {
  // NameHash and std::equal_to<> are transparent, so the search needs no temporary std::string.
  const auto it = inner_->fields_map.find(name);
  if (it == inner_->fields_map.end()) return std::nullopt;
  return it->second;
}

const FieldEntry& Schema::get_field_entry(Field field) const {
  const size_t index = field.field_id();
  if (index >= inner_->fields.size())
    fatal("index out of bounds: the len is " + std::to_string(inner_->fields.size()) + " but the index is " +
          std::to_string(index));
  return inner_->fields[index];
}

nlohmann::ordered_json Schema::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const FieldEntry& entry : inner_->fields) out.push_back(entry.to_json());
  return out;
}

quelto::json::Result<Schema> Schema::from_json(const quelto::json::Value& value) {
  if (!value.is_array()) return std::unexpected(quelto::json::invalid_type(value, "struct Schema"));
  SchemaBuilder builder;
  for (const quelto::json::Value& item : value.items) {
    auto entry = FieldEntry::from_json(item);
    // The first bad entry ends the reading and no partial schema is returned. An empty array gives
    // a schema without fields.
    if (!entry) return std::unexpected(entry.error());
    builder.add_field(std::move(*entry));
  }
  return std::move(builder).build();
}

EngineError fast_field_data_not_found(const FieldEntry& entry) {
  return EngineError::schema_error("Field(" + entry.name() + ") data was not found");
}

EngineError field_norm_not_found(const FieldEntry& entry) {
  return EngineError::schema_error("Field norm not found for field " + quelto::common::debug_quote(entry.name()) +
                                   ". Was the field set to record norm during indexing?");
}

}  // namespace korvane
