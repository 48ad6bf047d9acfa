// nlohmann's `ordered_json` built in time linear in its members. Its own
// `operator[]` and parser look for each new key among the members before it,
// so an object of n keys costs n²/2 key comparisons (16k keys: a quarter of a
// second); here members are appended, and repeated keys are settled once the
// object is complete. Either way a repeated key keeps its first place and
// takes its last value, as nlohmann's own parser leaves it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quelto::json {

// Leaves each key once in `members`: a key given more than once keeps the
// place of its first member and the value of its last.
void keep_last_of_repeated_keys(nlohmann::ordered_json::object_t& members);

// Reads JSON text as nlohmann's parser does (same grammar, numbers, UTF-8
// checks and error texts, no nesting limit), into an ordered DOM.
std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text);

}  // namespace quelto::json
