// User input trees written in a short notation, for tests: a literal as its
// text (with "field:" in front when it has a field name), All, ranges as
// R(lower, upper) or R(field; lower, upper) with bounds I(t), E(t) and U,
// boosts as B(tree, factor), clauses as C[occurrence tree, ...] where an
// absent occurrence is "none".
#pragma once

#include <string>
#include <variant>

#include "common/debug_text.h"
#include "index_engine/query_grammar/user_input_ast.h"

namespace korvane::testing {

inline std::string notation(const UserInputBound& bound) {
  switch (bound.kind) {
    case UserInputBound::Kind::Inclusive:
      return "I(" + bound.text + ")";
    case UserInputBound::Kind::Exclusive:
      return "E(" + bound.text + ")";
    case UserInputBound::Kind::Unbounded:
      break;
  }
  return "U";
}

inline std::string notation(const UserInputAst& tree) {
  if (const auto* boost = tree.as_boost()) {
    return "B(" + notation(*boost->child) + ", " + quelto::common::debug_f64(boost->factor) + ")";
  }
  if (const auto* clause = tree.as_clause()) {
    std::string out = "C[";
    for (size_t i = 0; i < clause->size(); ++i) {
      const auto& item = (*clause)[i];
      if (i > 0) out += ", ";
      out += item.occur ? std::string(occur_debug_name(*item.occur)) : "none";
      out += " " + notation(item.tree);
    }
    return out + "]";
  }
  const UserInputLeaf& leaf = *tree.as_leaf();
  if (const auto* literal = std::get_if<UserInputLiteral>(&leaf)) {
    return (literal->field_name ? *literal->field_name + ":" : "") + literal->text;
  }
  if (std::holds_alternative<UserInputAll>(leaf)) return "All";
  const auto& range = std::get<UserInputRange>(leaf);
  return "R(" + (range.field ? *range.field + "; " : "") + notation(range.lower) + ", " + notation(range.upper) + ")";
}

}  // namespace korvane::testing
