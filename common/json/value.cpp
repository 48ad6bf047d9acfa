#include "common/json/value.h"

namespace quelto::json {

const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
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
    case Kind::Float: return value.float_value;
    case Kind::String: return value.string;
    case Kind::Array: {
      auto out = nlohmann::ordered_json::array();
      for (const auto& item : value.items) out.push_back(to_nlohmann(item));
      return out;
    }
    case Kind::Object: {
      auto out = nlohmann::ordered_json::object();
      for (const auto& m : value.members) out[m.key] = to_nlohmann(m.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace quelto::json
