/*
 * Runs a query text through three stages: the grammar makes a user tree, `logical_tree` rebuilds
 * it as a logical tree over concrete fields, and `to_query` makes the query objects. Each stage
 * starts only if the one before succeeded, and the first error ends the parse. Boosts and field
 * names set up beforehand reach the leaves through `leaf_context`.
 */
#include "index_engine/query_parser/query_parser.h"

#include <limits>

#include "index_engine/query_grammar/query_grammar.h"

namespace korvane {
namespace {

// The nearest float, infinity beyond the largest one (where a plain
// conversion would be undefined).
float to_float(double factor) {
  // The largest float is 2^128 - 2^104 and the one below it is 2^104 less. Adding half that step
  // gives 2^128 - 2^103, which a double holds exactly; from there on, rounding to nearest gives
  // infinity.
  constexpr double kOverflow = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
  if (factor >= kOverflow) return std::numeric_limits<float>::infinity();
  return static_cast<float>(factor);
}

}  // namespace

QueryParser::QueryParser(Schema schema, std::vector<Field> default_fields, TokenizerManager tokenizer_manager)
    : schema_(std::move(schema)),
      default_fields_(std::move(default_fields)),
      tokenizer_manager_(std::move(tokenizer_manager)) {
  // Reads the member, since the parameter `schema` has already been moved from.
  for (const FieldEntry& entry : schema_.fields()) field_names_.insert(entry.name());
}

QueryParser QueryParser::for_index(const Index& index, std::vector<Field> default_fields) {
  return QueryParser(index.schema(), std::move(default_fields), index.tokenizers());
}

void QueryParser::set_field_boost(Field field, float boost) { field_boosts_.insert_or_assign(field, boost); }

std::expected<std::unique_ptr<Query>, QueryParserError> QueryParser::parse_query(std::string_view text) const {
  auto user_tree = parse_user_query(text);
  if (!user_tree) return std::unexpected(QueryParserError::invalid_syntax());
  auto tree = logical_tree(*user_tree);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const auto* clause = tree->as_clause();
  // An empty clause also counts as all-negative, so without this exemption an empty top clause
  // would be reported as `OnlyExcluding`; with it, `to_query` gives an `EmptyQuery`.
  const bool empty_top = clause != nullptr && clause->empty();
  if (!empty_top && tree->is_all_negative()) return std::unexpected(QueryParserError::only_excluding());
  return tree->to_query();
}

std::expected<LogicalAst, QueryParserError> QueryParser::logical_tree(const UserInputAst& tree) const {
  if (const auto* clause = tree.as_clause()) {
    LogicalAst::Clause items;
    items.reserve(clause->size());
    for (const auto& item : *clause) {
      auto child = logical_tree(item.tree);
      if (!child) return child;
      // A written occurrence wins; the default fills in only where there is none.
      const Occur occur = item.occur.value_or(must_by_default_ ? Occur::Must : Occur::Should);
      items.push_back({occur, std::move(*child)});
    }
    return LogicalAst::clause(std::move(items));
  }
  if (const auto* boost = tree.as_boost()) {
    auto inner = logical_tree(*boost->child);
    if (!inner) return inner;
    // Narrowed before the test, so a factor such as 1.00000001, which becomes exactly 1 as a
    // float, is judged by the value the node would hold.
    const float factor = to_float(boost->factor);
    if (is_neutral_boost(factor)) return inner;
    return LogicalAst::boost(std::move(*inner), factor);
  }
  return resolve_leaf(leaf_context(), *tree.as_leaf());
}

}  // namespace korvane
