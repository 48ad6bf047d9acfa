#include "calculator/tokenizer/rule_tokenizer/rule_registry.h"

#include <map>

namespace tallivore {
namespace {

struct Registration {
  std::string_view name;
  RuleFunction function;
};

// The rule functions are filled in here as they are built.
constexpr Registration kRegistrations[] = {
    {"percent_calculator", nullptr},
    {"convert_timezone", nullptr},
    {"time_with_timezone", nullptr},
    {"to_unixtime", nullptr},
    {"from_unixtime", nullptr},
    {"convert_money", nullptr},
    {"number_on", nullptr},
    {"number_of", nullptr},
    {"number_off", nullptr},
    {"division_cleanup", nullptr},
    {"duration_parse", nullptr},
    {"as_duration", nullptr},
    {"to_duration", nullptr},
    {"at_date", nullptr},
    {"combine_durations", nullptr},
    {"find_numbers_percent", nullptr},
    {"find_total_from_percent", nullptr},
    {"number_type_convert", nullptr},
    {"dynamic_type_convert", nullptr},
};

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
  if (found == rule_registry().end() || found->second == nullptr) return std::nullopt;
  return found->second;
}

std::vector<std::string_view> rule_function_names() {
  std::vector<std::string_view> names;
  for (const auto& r : kRegistrations) names.push_back(r.name);
  return names;
}

RuleFunction small_date_function() { return nullptr; }

}  // namespace tallivore
