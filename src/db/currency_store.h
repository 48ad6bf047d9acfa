// Reading the stored currency-rate payloads, for the calculator commands.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "src/db/data_from_worker.h"
#include "src/db/sqlite.h"

namespace quelto::db {

// All stored payload texts as one compact JSON array of strings ("[]" when
// none is stored). When the read fails it prints
// "Expect loading All Currency JSONs Error: <error>\n" to standard output and
// gives nothing.
std::optional<std::string> load_all_currency_json(Connection& connection);

// Reads the text of `load_all_currency_json` back into the payload texts.
json::Result<std::vector<std::string>> read_payload_list(const std::string& text);

// The first stored payload: nothing when the read fails or nothing is
// stored. Fails with "Could not Parse data: ..." when the stored list does
// not read back and with "asdasd: ..." when the first payload is not a
// `DataFromWorker`.
std::expected<std::optional<DataFromWorker>, std::string> load_currency_rates(Connection& connection);

}  // namespace quelto::db
