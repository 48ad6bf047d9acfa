// Leaf resolution: one leaf of the user's query (a text with an optional
// field path, all documents, or a range) becomes logical-tree nodes over
// concrete fields. The leaf's fields are found (a named field, a path into
// a JSON-object field, or the default fields), its text goes through each
// field's analyser or value reader, several tokens become a phrase, and
// each field's boost wraps its nodes.
#pragma once

#include <expected>
#include <unordered_map>
#include <vector>

#include "index_engine/query_grammar/user_input_ast.h"
#include "index_engine/query_parser/field_path.h"
#include "index_engine/query_parser/logical_ast.h"
#include "index_engine/query_parser/query_parser_error.h"
#include "index_engine/schema/schema.h"
#include "index_engine/tokenizer/tokenizer_manager.h"

namespace korvane {

using FieldBoosts = std::unordered_map<Field, float>;

// What resolution reads of the parser; it changes none of it.
struct LeafContext {
  const Schema& schema;
  const std::vector<Field>& default_fields;
  const TokenizerManager& tokenizer_manager;
  const FieldBoosts& field_boosts;
  const FieldNames& field_names;
};

// Whether a 32-bit factor is close enough to 1 to leave out its boost node.
bool is_neutral_boost(float factor);

// A literal gives one node, or a clause of `Should` nodes (empty when its
// text yields no token); the all leaf gives `Leaf(All)`; a range gives one
// range leaf. The first failure, in field order, is returned.
std::expected<LogicalAst, QueryParserError> resolve_leaf(const LeafContext& context, const UserInputLeaf& leaf);

}  // namespace korvane
