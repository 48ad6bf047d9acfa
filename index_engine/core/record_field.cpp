/*
 * Compares an object's keys with those of the field specs before any member is read, and stops at
 * the first unknown one in member order.
 */
#include "index_engine/core/record_field.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvane {

namespace json = quelto::json;

json::Status read_known_record(const json::Value& value, const json::RecordSpec& record,
                               std::span<json::FieldSpec> fields) {
  // A value that is not an object has no keys to check and is left to `read_record` to judge.
  if (value.is_object()) {
    std::vector<std::string_view> keys;
    keys.reserve(fields.size());
    for (const json::FieldSpec& field : fields) keys.push_back(field.key);
    for (const json::Member& member : value.members) {
      if (std::find(keys.begin(), keys.end(), member.key) != keys.end()) continue;
      return std::unexpected(json::JsonError{
          "unknown field `" + member.key + "`, expected " + json::expected_variants(keys), member.key_end,
          json::ErrorCategory::Data});
    }
  }
  return json::read_record(value, record, fields);
}

}  // namespace korvane
