#include "calculator/variable_index.h"

#include <algorithm>
#include <cstring>

#include "calculator/text_case.h"

namespace tallivore {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Numbers are equal by value, so 0 and -0 share their key.
std::string number_key(char kind, double value) {
  if (value == 0) value = 0;
  std::string key(1 + sizeof value, kind);
  std::memcpy(key.data() + 1, &value, sizeof value);
  return key;
}

}  // namespace

std::optional<std::string> VariableIndex::lookup_key(const TokenValue& value) {
  using V = TokenValue;
  return std::visit(
      Overloaded{
          [](const V::Field&) -> std::optional<std::string> { return std::nullopt; },
          [](const V::Number& v) -> std::optional<std::string> { return number_key('n', v.value); },
          [](const V::Percent& v) -> std::optional<std::string> { return number_key('p', v.value); },
          [](const V::Money& v) -> std::optional<std::string> {
            return number_key('$', v.amount) + (v.currency ? v.currency->code : std::string());
          },
          [](const V::Text& v) -> std::optional<std::string> { return "t" + to_lower(v.text); },
          [](const V::Operator& v) -> std::optional<std::string> { return "o" + std::to_string(v.character); },
          [](const V::Month& v) -> std::optional<std::string> { return "m" + std::to_string(v.month); },
          [](const V::Variable& v) -> std::optional<std::string> {
            return "v" + (v.variable ? variable_key(v.variable->tokens) : std::string());
          },
          // Dates, durations and zones by their kind alone: names seldom
          // begin with them. Times, date-times and units equal only slots.
          [&value](const auto&) -> std::optional<std::string> {
            return std::string(1, static_cast<char>('A' + value.data.index()));
          },
      },
      value.data);
}

std::vector<VariableRef>* VariableIndex::list_of(const VariableInfo& variable) {
  if (variable.tokens.empty() || !variable.tokens.front()) return nullptr;  // a name that never matches
  const auto key = lookup_key(*variable.tokens.front());
  return key ? &by_first_token_[*key] : &by_slot_;
}

void VariableIndex::file(const VariableRef& variable, const VariableRef& replaced) {
  if (replaced) {
    if (auto* list = list_of(*replaced)) std::erase(*list, replaced);
  }
  if (auto* list = list_of(*variable)) {
    list->push_back(variable);
    longest_name_ = std::max(longest_name_, variable->tokens.size());
  }
}

}  // namespace tallivore
