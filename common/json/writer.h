// Writing JSON: compact, or pretty with two-space indentation where each
// array element and object member stands on a line of its own and empty
// containers are written "[]" and "{}".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quelto::json {

std::string write_compact(const nlohmann::ordered_json& value);
std::string write_pretty(const nlohmann::ordered_json& value);

// A JSON string literal for `text` (quotes included).
std::string quote(std::string_view text);

}  // namespace quelto::json
