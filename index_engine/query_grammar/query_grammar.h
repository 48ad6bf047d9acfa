// The query language: reads the text a user types into a `UserInputAst`.
//
//   a b         clauses, each optionally signed: +a must, -a must not
//   a AND b OR c  a chain of operators, AND binding tighter than OR
//   NOT a       negation;  (a b)  grouping
//   name:a      a field prefix;  "some phrase"  a quoted text
//   *           all documents;  a^2.5  a boost
//   >=5  [a TO b}  {* TO 5]   ranges, optionally after a field prefix
//
// The reader is recursive descent over the text's Unicode scalar values
// with ordered alternatives: a rule that fails before consuming anything
// lets the next alternative try; one that fails after consuming fails the
// whole choice, except where a rule rewinds. There are no escapes.
//
// Any text gives a tree or a failure without detail: invalid UTF-8 fails,
// and so does nesting of groups and negations deeper than
// `kMaxQueryNesting`, which bounds the stack the reader uses. Parsing takes
// time linear in the text. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "index_engine/query_grammar/user_input_ast.h"

namespace korvane {

inline constexpr size_t kMaxQueryNesting = 100;

struct QueryGrammarError {
  bool operator==(const QueryGrammarError&) const = default;
};

std::expected<UserInputAst, QueryGrammarError> parse_user_query(std::string_view text);

}  // namespace korvane
