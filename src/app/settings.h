// The deployment's settings: addresses of remote services and the like,
// read from the environment (which the ".env" loader may have filled).
// An unset or empty variable means "not set".
#pragma once

#include <optional>
#include <string>

namespace quelto::app::settings {

// Base address of the currency-rate service ("https://rates.example").
inline constexpr const char* kCurrencyServiceUrl = "QUELTO_CURRENCY_SERVICE_URL";
// Data source name of the crash-report service: "https://<32 hex>@host/<project id>".
inline constexpr const char* kCrashReportDsn = "QUELTO_CRASH_REPORT_DSN";
// Environment name put on crash reports; "production" when unset.
inline constexpr const char* kCrashReportEnvironment = "QUELTO_CRASH_REPORT_ENVIRONMENT";
// Base address of the update service and the updater's public key.
inline constexpr const char* kUpdateServiceUrl = "QUELTO_UPDATE_SERVICE_URL";
inline constexpr const char* kUpdaterPublicKey = "QUELTO_UPDATER_PUBLIC_KEY";
// Base address of the web search engine's suggestion service.
inline constexpr const char* kSuggestionServiceUrl = "QUELTO_SUGGESTION_SERVICE_URL";

std::optional<std::string> get(const char* name);

}  // namespace quelto::app::settings
