// Parsed queries written in a short notation, for tests, with fields named
// as in the schema:
//   title:"a"            a term query read with frequencies (any other
//                        record option is added as /basic or /position)
//   attrs(path=a, vtype=U64, 42)  a term of a JSON-object field
//   P(title; 0 "a" 1 "b")         a phrase with its positions
//   R(count; I(5), U)             a range: bounds I, E (value bytes) or U
//   B(query, 4)  All  Empty  C[Should query, Must query, ...]
#pragma once

#include <string>

#include "common/debug_text.h"
#include "index_engine/query/all_query.h"
#include "index_engine/query/boolean_query.h"
#include "index_engine/query/boost_query.h"
#include "index_engine/query/empty_query.h"
#include "index_engine/query/phrase_query.h"
#include "index_engine/query/range_query.h"
#include "index_engine/query/term_query.h"
#include "index_engine/schema/schema.h"

namespace korvane::testing {

inline std::string term_notation(const Schema& schema, const Term& term) {
  const std::string& name = schema.get_field_entry(term.field()).name();
  const std::string value = term_value_debug(term.value_type(), term.value_bytes());
  if (term.value_type() == Type::Json) return name + "(" + value + ")";
  return name + ":" + value;
}

inline std::string bound_notation(Type type, const BytesBound& bound) {
  switch (bound.kind) {
    case BoundKind::Included:
      return "I(" + term_value_debug(type, *bound.value) + ")";
    case BoundKind::Excluded:
      return "E(" + term_value_debug(type, *bound.value) + ")";
    case BoundKind::Unbounded:
      break;
  }
  return "U";
}

inline std::string notation(const Schema& schema, const Query& query) {
  if (const auto* term = query.as<TermQuery>()) {
    std::string out = term_notation(schema, term->term());
    if (term->index_record_option() != IndexRecordOption::Freq) {
      out += "/" + std::string(index_record_option_name(term->index_record_option()));
    }
    return out;
  }
  if (const auto* phrase = query.as<PhraseQuery>()) {
    std::string out = "P(" + schema.get_field_entry(phrase->field()).name() + ";";
    for (const auto& [position, term] : phrase->phrase_terms()) {
      out += " " + std::to_string(position) + " " + term_value_debug(term.value_type(), term.value_bytes());
    }
    return out + ")";
  }
  if (const auto* range = query.as<RangeQuery>()) {
    return "R(" + schema.get_field_entry(range->field()).name() + "; " +
           bound_notation(range->value_type(), range->left_bound()) + ", " +
           bound_notation(range->value_type(), range->right_bound()) + ")";
  }
  if (const auto* boost = query.as<Boost>()) {
    return "B(" + notation(schema, boost->query()) + ", " + quelto::common::display_f32(boost->boost()) + ")";
  }
  if (const auto* boolean = query.as<BooleanQuery>()) {
    std::string out = "C[";
    for (size_t i = 0; i < boolean->clauses().size(); ++i) {
      const auto& [occur, sub] = boolean->clauses()[i];
      if (i > 0) out += ", ";
      out += std::string(occur_debug_name(occur)) + " " + notation(schema, *sub);
    }
    return out + "]";
  }
  if (query.is<AllQuery>()) return "All";
  if (query.is<EmptyQuery>()) return "Empty";
  return "?" + query.debug();
}

}  // namespace korvane::testing
