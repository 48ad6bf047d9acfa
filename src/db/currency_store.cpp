/*
 * Turns the stored payload rows into one `DataFromWorker` by way of a JSON text: the bodies are
 * packed into an array of strings, the array is parsed back, and its first element is decoded. An
 * absent payload and a broken one stay apart. A failed select or an empty table gives nothing,
 * while text that does not decode gives an error message.
 */
#include "src/db/currency_store.h"

#include <cstdio>

#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "src/db/statements.h"

namespace quelto::db {

std::optional<std::string> load_all_currency_json(Connection& connection) {
  auto bodies = select_currency_json_body(connection);
  if (!bodies) {
    std::printf("Expect loading All Currency JSONs Error: %s\n", bodies.error().message.c_str());
    std::fflush(stdout);
    return std::nullopt;
  }
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  // A body goes in as a JSON string, not as nested JSON, so {"a":1} is written as "{\"a\":1}" and
  // `read_string` later gives back the same text.
  for (std::string& body : *bodies) array.push_back(std::move(body));
  return json::write_compact(array);
}

json::Result<std::vector<std::string>> read_payload_list(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  std::vector<std::string> payloads;
  auto read = json::read_sequence(*value, [&](const json::Value& item) -> json::Status {
    auto payload = json::read_string(item);
    if (!payload) return std::unexpected(payload.error());
    payloads.push_back(std::move(*payload));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return payloads;
}

std::expected<std::optional<DataFromWorker>, std::string> load_currency_rates(Connection& connection) {
  const std::optional<std::string> all = load_all_currency_json(connection);
  if (!all) return std::nullopt;
  auto payloads = read_payload_list(*all);
  if (!payloads) return std::unexpected("Could not Parse data: " + payloads.error().display());
  // `front()` below needs at least one element; the text "[]" of an empty table ends here.
  if (payloads->empty()) return std::nullopt;
  auto data = read_data_from_worker(payloads->front());
  if (!data) return std::unexpected("asdasd: " + data.error().display());
  return std::optional(std::move(*data));
}

}  // namespace quelto::db
