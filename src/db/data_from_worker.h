// `DataFromWorker`, the currency-rate payload as the rate service sends it:
// a stamp and one rate per currency code. The program stores the service's
// text as received and reads it with `read_data_from_worker`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/json/error.h"
#include "common/json/value.h"

namespace quelto::db {

struct DataFromWorker {
  uint64_t timestamp = 0;
  std::map<std::string, double> rates;  // currency code -> rate
};

// Reads an object {"timestamp": whole number >= 0, "rates": {code: number}}
// (other members skipped, a member twice refused) or an array of the two
// values; errors name "struct DataFromWorker".
json::Result<DataFromWorker> read_data_from_worker(const json::Value& value);
json::Result<DataFromWorker> read_data_from_worker(std::string_view text);

}  // namespace quelto::db
