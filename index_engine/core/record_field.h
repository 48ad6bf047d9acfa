// One member of a record read from the meta file: the member's reader turns
// the JSON value into the member's type and the result is stored in place.
#pragma once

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

}  // namespace korvane
