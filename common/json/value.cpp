/*
 * Looks up members in a parsed document and converts such a document recursively into an nlohmann
 * DOM. Both settle a repeated key in favour of its last occurrence: the lookup by scanning to the
 * end, the conversion by a pass over the members once all are appended.
 */
#include "common/json/value.h"

#include "common/json/ordered.h"

namespace quelto::json {

const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  // There is no early return: for {"a":1,"a":2} the second match replaces the first, and the
  // result points at 2.
  for (const auto& m : members)
    if (m.key == key) found = &m.value;
  return found;
}

nlohmann::ordered_json to_nlohmann(const Value& value) {
  switch (value.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return value.boolean;
    case Kind::Unsigned: return value.unsigned_value;
    case Kind::Signed: return value.signed_value;
    // An infinity is carried over as it is; nlohmann writes a non-finite number as null when it
    // dumps.
    case Kind::Float: return value.float_value;
    case Kind::String: return value.string;
    case Kind::Array: {
      auto out = nlohmann::ordered_json::array();
      auto& items = out.get_ref<nlohmann::ordered_json::array_t&>();
      items.reserve(value.items.size());
      for (const auto& item : value.items) items.push_back(to_nlohmann(item));
      return out;
    }
    case Kind::Object: {
      // Appended, then repeated keys settled once: `operator[]` would look
      // through every member before it for each key.
      auto out = nlohmann::ordered_json::object();
      auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
      members.reserve(value.members.size());
      for (const auto& m : value.members) members.emplace_back(m.key, to_nlohmann(m.value));
      keep_last_of_repeated_keys(members);
      return out;
    }
  }
  return nullptr;
}

}  // namespace quelto::json
