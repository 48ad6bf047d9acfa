/*
 * Connects the rule names of a configuration with the functions that carry them out. One array,
 * kRegistrations, feeds both the lookup map and the list of names, so a rule added there shows up
 * in both.
 */
#include "calculator/tokenizer/rule_tokenizer/rule_registry.h"

#include <map>

#include "calculator/tokenizer/rule_tokenizer/rules/date_rules.h"
#include "calculator/tokenizer/rule_tokenizer/rules/duration_rules.h"
#include "calculator/tokenizer/rule_tokenizer/rules/money_rule.h"
#include "calculator/tokenizer/rule_tokenizer/rules/number_rules.h"

namespace tallivore {
namespace {

struct Registration {
  std::string_view name;
  RuleFunction function;
};

// The built-in date rule is left out, so find_rule_function does not find it; small_date_function
// hands it out instead.
constexpr Registration kRegistrations[] = {
    {"percent_calculator", percent_calculator},
    {"convert_timezone", convert_timezone},
    {"time_with_timezone", time_with_timezone},
    {"to_unixtime", to_unixtime},
    {"from_unixtime", from_unixtime},
    {"convert_money", convert_money},
    {"number_on", number_on},
    {"number_of", number_of},
    {"number_off", number_off},
    {"division_cleanup", division_cleanup},
    {"duration_parse", duration_parse},
    {"as_duration", as_duration},
    {"to_duration", to_duration},
    {"at_date", at_date},
    {"combine_durations", combine_durations},
    {"find_numbers_percent", find_numbers_percent},
    {"find_total_from_percent", find_total_from_percent},
    {"number_type_convert", number_type_convert},
    {"dynamic_type_convert", dynamic_type_convert},
};

// The static is initialised once even when several threads arrive together. The map is never
// deleted, so it stays usable while other statics are destroyed at exit. Its keys view string
// literals, which live as long as the program.
const std::map<std::string_view, RuleFunction>& rule_registry() {
  static const auto* registry = [] {
    auto* map = new std::map<std::string_view, RuleFunction>();
    for (const auto& r : kRegistrations) map->emplace(r.name, r.function);
    return map;
  }();
  return *registry;
}

}  // namespace

std::optional<RuleFunction> find_rule_function(std::string_view name) {
  const auto found = rule_registry().find(name);
  // A null function counts as unregistered, so a caller that gets a value can call it.
  if (found == rule_registry().end() || found->second == nullptr) return std::nullopt;
  return found->second;
}

std::vector<std::string_view> rule_function_names() {
  std::vector<std::string_view> names;
  // Read from the array because the map would give the names sorted.
  for (const auto& r : kRegistrations) names.push_back(r.name);
  return names;
}

RuleFunction small_date_function() { return small_date; }

}  // namespace tallivore
