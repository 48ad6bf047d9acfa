// The currency-rate refresh: fetches the rate service's payload and keeps it
// in `currency_json` row 1, at start-up and then hourly. A payload is stored
// only when the service answered with a success status and a body that reads
// as `DataFromWorker`; any other outcome leaves the stored payload as it was
// and is logged, so one bad answer never blocks later refreshes nor breaks
// calculations. The refresh never stops the program.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "src/db/connection.h"

namespace quelto::db {

inline constexpr const char* kRatesPath = "/api/rates";

struct CurrencyRefreshOptions {
  ConnectionTarget database;
  // Base address of the rate service; unset: the setting. With none the
  // refresh is skipped.
  std::optional<std::string> service_url = std::nullopt;
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Ends a request in flight at once: the program or the job is stopping.
  std::stop_token stop = {};
};

enum class RefreshOutcome {
  Skipped,    // no service address
  Inserted,   // the table was empty; row 1 now holds the payload
  Updated,    // the stamp differed (or the stored payload was unreadable)
  Unchanged,  // the stored stamp is the service's
  Failed,     // logged; nothing stored changed
};

RefreshOutcome update_currency_rates(const CurrencyRefreshOptions& options = {});

// The hourly job's action.
void currency_cron_job();

}  // namespace quelto::db
