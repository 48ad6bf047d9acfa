// The deployment's settings: addresses of remote services, the data folder
// and the like. They are read once, at the very start of the program, before
// any thread runs: from the environment, and for the names the environment
// does not set, from the nearest ".env" file (see src/db/dotenv.h). Only the
// program's own names below are taken from that file, and a file that
// another user owns or that others may write is ignored. The process
// environment itself is never changed, so programs we start never see what
// the file held.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/platform/environment.h"

namespace quelto::app::settings {

// Base address of the currency-rate service ("https://rates.example").
inline constexpr const char* kCurrencyServiceUrl = "QUELTO_CURRENCY_SERVICE_URL";
// The web search engine.
inline constexpr const char* kWebSearchUrl = "QUELTO_WEB_SEARCH_URL";
// Data source name of the crash-report service: "https://<32 hex>@host/<project id>".
inline constexpr const char* kCrashReportDsn = "QUELTO_CRASH_REPORT_DSN";
// Environment name put on crash reports; "production" when unset.
inline constexpr const char* kCrashReportEnvironment = "QUELTO_CRASH_REPORT_ENVIRONMENT";
// Base address of the update service and the updater's public key.
inline constexpr const char* kUpdateServiceUrl = "QUELTO_UPDATE_SERVICE_URL";
inline constexpr const char* kUpdaterPublicKey = "QUELTO_UPDATER_PUBLIC_KEY";
// Base address of the web search engine's suggestion service.
inline constexpr const char* kSuggestionServiceUrl = "QUELTO_SUGGESTION_SERVICE_URL";
// The product-analytics service the page sends usage events to, and its
// project token.
inline constexpr const char* kAnalyticsUrl = "QUELTO_ANALYTICS_URL";
inline constexpr const char* kAnalyticsToken = "QUELTO_ANALYTICS_TOKEN";
// The program's data folder.
inline constexpr const char* kDataDir = "QUELTO_DATA_DIR";
// The Chinese word list and extra words (comma-separated) for file names.
inline constexpr const char* kSegmenterDict = "QUELTO_SEGMENTER_DICT";
inline constexpr const char* kSegmenterWords = "QUELTO_SEGMENTER_WORDS";

// Every name above: the only ones read from a ".env" file.
std::span<const char* const> names();

// The settings as read at one moment.
struct Snapshot {
  std::map<std::string, std::string> values;  // set names only; a value may be empty
  std::vector<std::string> notes;              // what was passed over, and why, for the log
};

// The settings of `environment`, and for names it leaves unset, those of the
// nearest ".env" in `start` or a folder above it.
Snapshot read(const platform::Environment& environment, const std::filesystem::path& start);

// Makes `snapshot` the settings that `get` answers from. Called once at
// start, before any thread; tests may call it again.
void install(Snapshot snapshot);

// Test support: back to answering from the process environment.
void uninstall_for_tests();

// What `install` was given to note; empty before.
std::vector<std::string> notes();

// A setting's value; nothing when it is unset or empty. Before `install`,
// the process environment's.
std::optional<std::string> get(const char* name);

// Like `get`, but a setting that is set to the empty text is that text.
std::optional<std::string> find(const char* name);

}  // namespace quelto::app::settings
