/*
 * Builds field entries and converts them to and from JSON. Reading walks the members once: the
 * name is decoded on the spot, while pointers to the "type" and "options" members are set aside,
 * since the options cannot be decoded before the type is known. The collected members then go to
 * read_type_and_options, which leaves the decoding of each value to the field type's JSON
 * functions.
 */
#include "index_engine/schema/field_entry.h"

#include <vector>

#include "common/json/record.h"
#include "index_engine/common/fatal.h"
#include "index_engine/schema/field_type_json.h"

namespace korvane {
namespace {

namespace json = quelto::json;

// The error points at the end of the repeated key. For "type" and "options" from_json later
// replaces that position with the end of the entry.
std::unexpected<json::JsonError> duplicate_field(const json::Member& member) {
  return std::unexpected(
      json::JsonError{"duplicate field `" + member.key + "`", member.key_end, json::ErrorCategory::Data});
}

// Reads the type from the entry's "type" and "options" members, given in
// document order (other members are already left out). The type is read
// before the options whichever comes first; a third relevant member is a
// duplicate.
json::Result<FieldType> read_type_and_options(const json::Value& entry,
                                              const std::vector<const json::Member*>& members) {
  auto is_type = [](const json::Member* m) { return m->key == "type"; };
  auto read = [](const json::Member& type, const json::Member& options) -> json::Result<FieldType> {
    auto tag = field_type_tag_from_json(type.value);
    if (!tag) return std::unexpected(tag.error());
    return field_type_from_json(*tag, options.value);
  };
  if (members.empty()) return std::unexpected(json::missing_field(entry, "type"));
  const json::Member& first = *members[0];
  if (members.size() == 1) {
    // A lone "options" is reported as a missing type without its contents being looked at.
    if (!is_type(&first)) return std::unexpected(json::missing_field(entry, "type"));
    if (auto tag = field_type_tag_from_json(first.value); !tag) return std::unexpected(tag.error());
    return std::unexpected(json::missing_field(entry, "options"));
  }
  const json::Member& second = *members[1];
  // Equal means the same key twice. With "options", "options", "type" the second "options" is
  // refused here, although a type follows.
  if (is_type(&first) == is_type(&second)) {
    // A tag given first is read before its repetition is noticed.
    if (is_type(&first))
      if (auto tag = field_type_tag_from_json(first.value); !tag) return std::unexpected(tag.error());
    return duplicate_field(second);
  }
  auto field_type = is_type(&first) ? read(first, second) : read(second, first);
  if (!field_type) return field_type;
  // Tested only after the first pair has been decoded, so a fault in those values is reported
  // ahead of the repetition.
  if (members.size() > 2) return duplicate_field(*members[2]);
  return field_type;
}

}  // namespace

// The empty test must come first, as front() on an empty view is undefined.
bool is_valid_field_name(std::string_view name) { return !name.empty() && name.front() != '-'; }

FieldEntry FieldEntry::new_text(std::string name, TextOptions options) {
  check(is_valid_field_name(name), "assertion failed: is_valid_field_name(&field_name)");
  return FieldEntry(std::move(name), FieldType::text(std::move(options)));
}

FieldEntry FieldEntry::new_bytes(std::string name, BytesOptions options) {
  check(is_valid_field_name(name), "assertion failed: is_valid_field_name(&field_name)");
  return FieldEntry(std::move(name), FieldType::bytes(options));
}

nlohmann::ordered_json FieldEntry::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = name_;
  out["type"] = field_type_name(field_type_.tag());
  out["options"] = options_to_json(field_type_);
  return out;
}

json::Result<FieldEntry> FieldEntry::from_json(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct FieldEntry"));
  std::optional<std::string> name;
  std::vector<const json::Member*> type_members;
  for (const json::Member& member : value.members) {
    if (member.key == "name") {
      if (name) return duplicate_field(member);
      auto text = json::read_string(member.value);
      if (!text) return std::unexpected(text.error());
      name = std::move(*text);
    } else if (member.key == "type" || member.key == "options") {
      // Pointers into `value`, which stays unchanged during the call. Any other key falls through
      // and is ignored.
      type_members.push_back(&member);
    }
  }
  // Comes before the type is decoded, so an entry with neither a name nor a usable type reports
  // the missing name.
  if (!name) return std::unexpected(json::missing_field(value, "name"));
  auto field_type = read_type_and_options(value, type_members);
  if (!field_type) {
    // The type and its options are read after the whole entry, so their
    // faults are reported where the entry ends.
    json::JsonError error = field_type.error();
    error.position = value.end;
    return std::unexpected(std::move(error));
  }
  return FieldEntry(std::move(*name), std::move(*field_type));
}

}  // namespace korvane
