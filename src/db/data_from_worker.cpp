/*
 * Decodes a rate payload from text or from an already parsed JSON value. The text overload only
 * parses and hands the value on, so both share one set of rules. A table of fields drives
 * `json::read_record`, whose callbacks fill a local result that is returned only when the whole
 * record was read.
 */
#include "src/db/data_from_worker.h"

#include <vector>

#include "common/json/reader.h"
#include "common/json/record.h"

namespace quelto::db {
namespace {

json::Status read_rates(const json::Value& value, std::map<std::string, double>& rates) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "a map"));
  for (const json::Member& member : value.members) {
    auto rate = json::read_f64(member.value);
    if (!rate) return std::unexpected(rate.error());
    // Should a code occur twice among the members, the later rate replaces the earlier one.
    rates.insert_or_assign(member.key, *rate);
  }
  return {};
}

}  // namespace

json::Result<DataFromWorker> read_data_from_worker(const json::Value& value) {
  DataFromWorker data;
  // The callbacks write into `data` by reference, so this table must not be used beyond the call.
  std::vector<json::FieldSpec> fields = {
      {.key = "timestamp",
       .read = [&](const json::Value& v) -> json::Status {
         auto stamp = json::read_u64(v);
         if (!stamp) return std::unexpected(stamp.error());
         data.timestamp = *stamp;
         return {};
       }},
      {.key = "rates", .read = [&](const json::Value& v) { return read_rates(v, data.rates); }},
  };
  if (auto read = json::read_record(value, {.name = "DataFromWorker"}, fields); !read)
    return std::unexpected(read.error());
  return data;
}

json::Result<DataFromWorker> read_data_from_worker(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return read_data_from_worker(*value);
}

}  // namespace quelto::db
