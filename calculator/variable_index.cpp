/*
 * Maps tokens to string keys and keeps variables in a tree whose edges are those keys. Equal
 * tokens get the same key from lookup_key; probe wraps that key for a line's token, while file has
 * node_of lay the path of a name and records the variable at its end. Nodes refer to one another
 * by index into nodes_, so the vector may grow without breaking links.
 */
#include "calculator/variable_index.h"

#include <algorithm>
#include <cstring>

#include "calculator/text_case.h"

namespace tallivore {
namespace {

// Joins lambdas into one visitor. An exact parameter type wins over the generic `const auto&`
// lambda, which so takes just the kinds not listed.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Numbers are equal by value, so 0 and -0 share their key.
std::string number_key(char kind, double value) {
  // -0 compares equal to 0 but has another sign bit, which the byte copy below would carry into
  // the key.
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
            // The amount fills a fixed number of bytes, so the currency code after it can't be
            // mistaken for part of the number.
            return number_key('$', v.amount) + (v.currency ? v.currency->code : std::string());
          },
          [](const V::Text& v) -> std::optional<std::string> { return "t" + to_lower(v.text); },
          [](const V::Operator& v) -> std::optional<std::string> { return "o" + std::to_string(v.character); },
          [](const V::Month& v) -> std::optional<std::string> { return "m" + std::to_string(v.month); },
          [](const V::Variable& v) -> std::optional<std::string> {
            return "v" + (v.variable ? variable_key(v.variable->tokens) : std::string());
          },
          // Dates, durations and zones by their kind alone: names seldom
          // hold them. Times, date-times and units equal only slots.
          [&value](const auto&) -> std::optional<std::string> {
            return std::string(1, static_cast<char>('A' + value.data.index()));
          },
      },
      value.data);
}

VariableIndex::Probe VariableIndex::probe(const TokenInfo& token) {
  if (!token.token_type) return {};
  auto key = lookup_key(*token.token_type);
  if (!key) return {Probe::Kind::Any, {}};
  return {Probe::Kind::Key, std::move(*key)};
}

std::optional<uint32_t> VariableIndex::node_of(const VariableInfo& variable, bool make) {
  if (variable.tokens.empty()) return std::nullopt;
  uint32_t at = 0;
  for (const TokenValueRef& token : variable.tokens) {
    if (!token) return std::nullopt;
    const auto key = lookup_key(*token);
    uint32_t next = 0;
    if (!key) {
      next = nodes_[at].slot_child;
    } else if (const auto found = nodes_[at].children.find(*key); found != nodes_[at].children.end()) {
      next = found->second;
    }
    // The root is nobody's child, so index 0 can mean "no edge" for keys and slots alike.
    if (next == 0) {
      if (!make) return std::nullopt;
      next = static_cast<uint32_t>(nodes_.size());
      // This may move all nodes, so the parent is reached again through nodes_[at]; a reference
      // taken earlier would dangle.
      nodes_.emplace_back();
      if (key) {
        nodes_[at].children.emplace(*key, next);
      } else {
        nodes_[at].slot_child = next;
      }
    }
    at = next;
  }
  return at;
}

void VariableIndex::file(const VariableRef& variable, const VariableRef& replaced) {
  if (replaced) {
    // Looks up without making nodes; a node emptied here stays in the tree.
    if (const auto at = node_of(*replaced, false)) std::erase(nodes_[*at].ending, replaced);
  }
  if (const auto at = node_of(*variable, true)) {
    nodes_[*at].ending.push_back(variable);
    // Never lowered when a variable is replaced, so it is an upper bound.
    longest_name_ = std::max(longest_name_, variable->tokens.size());
  }
}

}  // namespace tallivore
