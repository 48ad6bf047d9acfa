/*
 * Builds the engine from the built-in configuration and takes the host's changes to the zone and
 * the currency rates. Building loads the document first and then adds the date patterns for
 * English and Turkish. A zone text is read with the compiled "timezone" token pattern, and a rate
 * is filed under the currency that the alias and code tables name. Both setters check their input
 * before they write, so a refused value leaves the engine as it was.
 */
#include "calculator/tallivore.h"

#include "calculator/builtin_config.h"
#include "calculator/calc_logger.h"
#include "calculator/text_case.h"
#include "calculator/tokenizer/regex_tokenizer/timezone_captures.h"

namespace tallivore {
namespace {

constexpr std::string_view kTimezoneNotFound = "Timezone information not found";

}  // namespace

CalcEngine::CalcEngine(JsonConstant document) : json_data(std::move(document)) {}

// The logger comes first so that whatever loading reports is written by it;
// a second engine finds a logger in place and leaves it so.
CalcEngine CalcEngine::with_builtin_config() {
  install_calc_logger();
  CalcEngine engine = load_from_json(builtin_config_text());
  // Has to follow loading, because only languages the document defines accept patterns. In the
  // slash form the day comes first: 3/4/2024 is 3 April.
  engine.register_date_patterns("en", {"{MONTH:month} {NUMBER:day}, {NUMBER:year}",
                                       "{MONTH:month} {NUMBER:day} {NUMBER:year}",
                                       "{NUMBER:day}/{NUMBER:month}/{NUMBER:year}",
                                       "{NUMBER:day} {MONTH:month} {NUMBER:year}", "{NUMBER:day} {MONTH:month}"});
  engine.register_date_patterns("tr", {"{NUMBER:day}/{NUMBER:month}/{NUMBER:year}",
                                       "{NUMBER:day} {MONTH:month} {NUMBER:year}", "{NUMBER:day} {MONTH:month}"});
  return engine;
}

std::expected<void, std::string> CalcEngine::apply_timezone(std::string zone) {
  const auto group = token_parse_regex.find("timezone");
  if (group == token_parse_regex.end() || group->second.empty())
    return std::unexpected(std::string(kTimezoneNotFound));
  // Only the group's first pattern is tried.
  const auto match = group->second.front().captures(zone);
  if (!match || !match->named("timezone")) return std::unexpected(std::string(kTimezoneNotFound));
  auto reading = parse_timezone_captures(*this, *match);
  if (!reading) return std::unexpected(std::string(kTimezoneNotFound));
  // Name and offset change together, after the last check that can fail.
  timezone = to_upper(reading->name);
  timezone_offset = reading->offset;
  return {};
}

bool CalcEngine::store_currency_rate(std::string_view currency, double rate) {
  CurrencyRef found = find_currency(currency);
  // A null currency must not reach the map, whose ordering reads the code through the pointer.
  if (!found) return false;
  currency_rate.insert_or_assign(std::move(found), rate);
  return true;
}

CurrencyRef CalcEngine::find_currency(std::string_view text) const {
  const std::string key = to_lower(text);
  // Aliases win over codes when both hold the same lower-case text.
  if (const auto alias = currency_alias.find(key); alias != currency_alias.end()) return alias->second;
  if (const auto code = currencies.find(key); code != currencies.end()) return code->second;
  return nullptr;
}

}  // namespace tallivore
