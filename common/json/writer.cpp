#include "common/json/writer.h"

namespace quelto::json {

// Invalid UTF-8 never reaches here from our own records; replacing it keeps a
// stray byte from a file name from aborting a whole write.
std::string write_compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string write_pretty(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string quote(std::string_view text) { return write_compact(nlohmann::ordered_json(std::string(text))); }

}  // namespace quelto::json
