// `QueryParser`: turns a query text, as a user types it, into query objects
// over one index's schema. The text is read by the query grammar; each leaf
// is resolved against the schema (default fields for words without a field
// name, field boosts, typed values, analysed text); clauses without a
// written occurrence become `Should` (or `Must` once conjunction by default
// is on); and the result is built from term, phrase, range, all, empty,
// boolean and boost queries.
//
// Configure the parser first, then share it: `parse_query` only reads it,
// so any number of threads may parse at once. Every failure is a
// `QueryParserError`; no text stops the program.
#pragma once

#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "index_engine/core/index.h"
#include "index_engine/query/query.h"
#include "index_engine/query_parser/field_path.h"
#include "index_engine/query_parser/leaf_resolution.h"
#include "index_engine/query_parser/query_parser_error.h"
#include "index_engine/schema/schema.h"
#include "index_engine/tokenizer/tokenizer_manager.h"

namespace korvane {

class QueryParser {
 public:
  // Every default field must be a field of `schema`. The schema and the
  // analyser registry are shared handles.
  QueryParser(Schema schema, std::vector<Field> default_fields, TokenizerManager tokenizer_manager);
  // Over the index's schema and analyser registry.
  static QueryParser for_index(const Index& index, std::vector<Field> default_fields);

  // The factor of every leaf built for `field`; a later call replaces it.
  void set_field_boost(Field field, float boost);
  // Clauses written without "+" or "-" must match, instead of may match.
  void set_conjunction_by_default() { must_by_default_ = true; }

  std::expected<std::unique_ptr<Query>, QueryParserError> parse_query(std::string_view text) const;

 private:
  std::expected<LogicalAst, QueryParserError> logical_tree(const UserInputAst& tree) const;
  LeafContext leaf_context() const {
    return {schema_, default_fields_, tokenizer_manager_, field_boosts_, field_names_};
  }

  Schema schema_;
  std::vector<Field> default_fields_;
  TokenizerManager tokenizer_manager_;
  FieldBoosts field_boosts_;
  FieldNames field_names_;
  bool must_by_default_ = false;
};

}  // namespace korvane
