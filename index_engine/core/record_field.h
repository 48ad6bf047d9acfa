// Reading the records of the meta file: one member's reader turns the JSON
// value into the member's type and stores it in place, and a record is read
// only with the keys it knows.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "common/json/record.h"

namespace korvane {

template <class T, class Read>
quelto::json::FieldSpec record_field(std::string_view key, quelto::json::FieldSpec::Presence presence, T& out,
                                     Read read) {
  return {key, presence, [&out, read](const quelto::json::Value& v) -> quelto::json::Status {
            auto value = read(v);
            if (!value) return std::unexpected(value.error());
            out = std::move(*value);
            return {};
          }};
}

// `json::read_record`, but an object holding a key the record does not have
// is refused ("unknown field `k`, expected one of …", at the key). The engine
// writes no other keys, so one it does not know is a known key damaged, and
// skipping it would read the record as if that member were missing: a
// segment's deletes would silently come back.
quelto::json::Status read_known_record(const quelto::json::Value& value, const quelto::json::RecordSpec& record,
                                       std::span<quelto::json::FieldSpec> fields);

}  // namespace korvane
