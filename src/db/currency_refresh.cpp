/*
 * Keeps the stored currency payload in step with the rate service. `update_currency_rates` opens
 * the database and settles the service address, then `refresh` compares the stored stamp with a
 * fetched one to choose between inserting, updating and leaving the row alone. `fetch_payload`
 * returns only bodies that parse, so both writes store readable payloads. A step that fails ends
 * the run with `Failed`.
 */
#include "src/db/currency_refresh.h"

#include <expected>

#include "common/json/reader.h"
#include "common/log.h"
#include "src/app/http_client.h"
#include "src/app/settings.h"
#include "src/db/currency_store.h"
#include "src/db/data_from_worker.h"
#include "src/db/statements.h"

namespace quelto::db {
namespace {

constexpr std::string_view kCurrencyRefreshLog = "app::db::currency";

RefreshOutcome failed(std::string_view step, std::string_view description) {
  log::error(kCurrencyRefreshLog, "currency refresh failed: {}: {}", step, description);
  return RefreshOutcome::Failed;
}

// One request to the rate service; the body only when it can be stored.
// The body is capped: a payload is a few kilobytes.
std::expected<std::string, std::string> fetch_payload(const std::string& url, const CurrencyRefreshOptions& options) {
  app::HttpRequest request;
  request.url = url;
  request.timeout = options.timeout;
  request.stop = options.stop;
  auto response = app::http_send(request);
  if (!response) return std::unexpected("sd: " + response.error());
  if (!response->success())
    return std::unexpected("the rate service answered with status " + std::to_string(response->status));
  // Parsing serves only as a check; the body is returned, and later stored, as the service sent
  // it.
  if (auto data = read_data_from_worker(response->body); !data)
    return std::unexpected("asdasd: the rate service's answer is not a rate payload: " + data.error().display());
  return std::move(response->body);
}

// The stored payload's stamp; nothing when the stored text is not a payload.
std::optional<uint64_t> stored_stamp(const std::string& stored) {
  auto data = read_data_from_worker(stored);
  if (!data) {
    log::warn(kCurrencyRefreshLog, "the stored currency payload does not read ({}); it will be replaced",
              data.error().display());
    return std::nullopt;
  }
  return data->timestamp;
}

RefreshOutcome refresh(Connection& connection, const std::string& url, const CurrencyRefreshOptions& options) {
  const std::optional<std::string> stored = load_all_currency_json(connection);
  if (!stored) return RefreshOutcome::Failed;  // printed by the loader; no request made
  // Read before any request, so a stored list that does not parse ends the run without calling the
  // service.
  auto payloads = read_payload_list(*stored);
  if (!payloads) return failed("laksjdhflkjasd", payloads.error().display());

  auto fetched = fetch_payload(url, options);
  if (!fetched) return failed("fetching the rates", fetched.error());

  if (payloads->empty()) {
    if (auto inserted = insert_currency_json(connection, *fetched); !inserted)
      return failed("Error saving new currency_json", inserted.error().message);
    log::info(kCurrencyRefreshLog, "currency rates stored");
    return RefreshOutcome::Inserted;
  }
  const std::optional<uint64_t> stamp = stored_stamp(payloads->front());
  // The fetched body can be dereferenced unchecked because `fetch_payload` has already parsed it.
  // Only equality counts: stored 200 against fetched 200 is `Unchanged`, while a fetched 100 or
  // 300 goes on to the update, as does a missing stamp.
  if (stamp && *stamp == read_data_from_worker(*fetched)->timestamp) {
    log::info(kCurrencyRefreshLog, "currency rates are current");
    return RefreshOutcome::Unchanged;
  }
  // This second answer is the one stored; the first served for the comparison. If this request
  // fails, the row keeps its old payload.
  auto second = fetch_payload(url, options);
  if (!second) return failed("fetching the rates", second.error());
  auto updated = update_currency_json(connection, *second, kPayloadRowId);
  if (!updated) return failed("eerererer", updated.error().message);
  // An update that matches no row is not an SQL error, so the count is tested: the list can be
  // non-empty without a row of that id.
  if (*updated == 0) return failed("eerererer", "no stored payload has id 1");
  log::info(kCurrencyRefreshLog, "currency rates updated");
  return RefreshOutcome::Updated;
}

}  // namespace

RefreshOutcome update_currency_rates(const CurrencyRefreshOptions& options) {
  auto connection = establish_connection(options.database);
  if (!connection) return failed("opening the database", connection.error());
  // An address in the options wins over the setting, even an empty one.
  const std::optional<std::string> base = options.service_url ? options.service_url
                                                              : app::settings::get(app::settings::kCurrencyServiceUrl);
  if (!base) {
    log::info(kCurrencyRefreshLog, "currency refresh skipped: no rate service address is set ({})",
              app::settings::kCurrencyServiceUrl);
    return RefreshOutcome::Skipped;
  }
  return refresh(*connection, app::join_url(*base, kRatesPath), options);
}

// The outcome is dropped, so a failed run shows only in the log.
void currency_cron_job() { update_currency_rates(); }

}  // namespace quelto::db
