/*
 * Assembles the shell's configuration from compiled-in values and the deployment's settings, then
 * checks it with a hand-written version parser and libcurl's URL parser. Only the version and the
 * updater endpoints are checked; the scopes and the key pass through as they are. A service
 * address that is unset or empty just leaves its entries out.
 */
#include "src/app/shell_config.h"

#include <curl/curl.h>

#include <cctype>

#include "src/app/http_client.h"
#include "src/app/settings.h"
#include "src/app_info.h"

namespace quelto::app {
namespace {

// With no flags given, libcurl refuses a text without a scheme or with one it does not support.
bool is_url(const std::string& text) {
  CURLU* url = curl_url();
  const bool ok = url && curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(url);
  return ok;
}

// Digits without a leading zero (except "0" itself).
bool numeric_identifier(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part.front() == '0')) return false;
  for (char c : part)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool dotted_identifiers(std::string_view text) {
  if (text.empty()) return false;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    // On the last part `dot` is npos; the huge count is cut to the end of the text.
    const std::string_view part = text.substr(start, dot - start);
    // Catches "a..b" and also a trailing dot, after which the last part is empty.
    if (part.empty()) return false;
    for (char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::vector<std::string> http_scope() {
  std::vector<std::string> scope;
  if (auto service = settings::get(settings::kUpdateServiceUrl)) scope.push_back(join_url(*service, "/api/*"));
  if (auto suggestions = settings::get(settings::kSuggestionServiceUrl))
    scope.push_back(join_url(*suggestions, "/complete/*"));
  scope.push_back("http://127.0.0.1:8787/*");
  return scope;
}

}  // namespace

bool is_semantic_version(std::string_view text) {
  // The build part is cut off first because it may hold a hyphen: in "1.0.0+a-b" the hyphen starts
  // no pre-release.
  const size_t build = text.find('+');
  if (build != std::string_view::npos && !dotted_identifiers(text.substr(build + 1))) return false;
  text = text.substr(0, build);
  const size_t pre = text.find('-');
  if (pre != std::string_view::npos && !dotted_identifiers(text.substr(pre + 1))) return false;
  text = text.substr(0, pre);
  int parts = 0;
  // For "1.2.3" the parts start at 0, 2 and 4, then 6 ends the loop with three counted. The `<=`
  // lets "1.2." reach its empty last part, which is refused.
  for (size_t start = 0; start <= text.size(); ++parts) {
    const size_t dot = std::min(text.find('.', start), text.size());
    if (!numeric_identifier(text.substr(start, dot - start))) return false;
    start = dot + 1;
  }
  return parts == 3;
}

std::expected<ShellConfig, std::string> compiled_in_shell_config() {
  ShellConfig config;
  config.product_name = product_name();
  config.version = app_version();
  config.identifier = app_identifier();
  config.window.title = window_title();
  config.tray_menu = {{"toggle", "Hide"}, {"quit", "Quit"}};
  if (auto service = settings::get(settings::kUpdateServiceUrl))
    config.updater.endpoints.push_back(join_url(*service, kUpdateCheckPath));
  config.updater.public_key = settings::get(settings::kUpdaterPublicKey);
  config.fs_scope = {"**", "$APP/*", "$APP", "$RESOURCE/*", "$CONFIG/*", "$CONFIG/Code/User/globalStorage/*"};
  config.http_scope = http_scope();

  if (!is_semantic_version(config.version)) return std::unexpected("invalid version " + config.version);
  for (const std::string& endpoint : config.updater.endpoints)
    if (!is_url(endpoint)) return std::unexpected("invalid updater endpoint " + endpoint);
  return config;
}

}  // namespace quelto::app
