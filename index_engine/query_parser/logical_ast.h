// `LogicalAst`: the query parser's middle tree, between the user's text and
// the query objects. Every clause has its occurrence, boosts are 32-bit
// factors, and every leaf names concrete fields: one term, a phrase of
// terms of one field, a range over one field, or all documents.
//
// The tree converts into query objects with `to_query`; a tree made only of
// excluding clauses is found by `is_all_negative` before that. Trees are as
// deep as the grammar's nesting limit allows, so recursion over them is
// bounded.
#pragma once

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "index_engine/query/occur.h"
#include "index_engine/query/phrase_query.h"
#include "index_engine/query/query.h"
#include "index_engine/query/range_query.h"
#include "index_engine/schema/field.h"
#include "index_engine/schema/field_type.h"
#include "index_engine/schema/term.h"

namespace korvane {

struct LogicalPhrase {
  std::vector<PhraseQuery::PhraseTerm> terms;  // two or more, one field, token order
};

struct LogicalRange {
  Field field;
  Type value_type;
  TermBound lower;
  TermBound upper;
};

struct LogicalAll {};

using LogicalLeaf = std::variant<Term, LogicalPhrase, LogicalRange, LogicalAll>;

class LogicalAst {
 public:
  struct ClauseItem;
  using Clause = std::vector<ClauseItem>;
  struct Boost {
    std::unique_ptr<LogicalAst> inner;
    float factor = 1.0f;
  };

  // The empty clause.
  LogicalAst() = default;
  static LogicalAst leaf(LogicalLeaf leaf);
  static LogicalAst clause(Clause items);
  static LogicalAst boost(LogicalAst inner, float factor);

  const Clause* as_clause() const { return std::get_if<Clause>(&node_); }
  const LogicalLeaf* as_leaf() const { return std::get_if<LogicalLeaf>(&node_); }
  const Boost* as_boost() const { return std::get_if<Boost>(&node_); }

  // A leaf is not; a boost is when its inner tree is; a clause is when every
  // child is `MustNot` or itself all-negative, so the empty clause is.
  bool is_all_negative() const;

  // Child clauses are trimmed first: one with nothing left of it is dropped.
  // A clause with no child left is an `EmptyQuery`; terms are read with
  // frequencies; range bounds keep their terms' value bytes.
  std::unique_ptr<Query> to_query() const;

 private:
  std::variant<Clause, LogicalLeaf, Boost> node_;
};

struct LogicalAst::ClauseItem {
  Occur occur = Occur::Should;
  LogicalAst tree;
};

}  // namespace korvane
