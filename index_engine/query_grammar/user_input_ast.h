// `UserInputAst`: the tree the query language grammar reads a user's query
// text into, before anything is known of the schema: lists of clauses with
// their occurrence, boosts, and leaves (a text with an optional field name,
// all documents, or a range between two bounds). Every value is still text;
// the query parser decides what it means.
//
// Every node owns its children. Trees from the grammar nest at most as deep
// as its nesting limit, so copying and destroying them recurse safely.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "index_engine/query/occur.h"

namespace korvane {

struct UserInputBound {
  enum class Kind : uint8_t { Inclusive, Exclusive, Unbounded };
  Kind kind = Kind::Unbounded;
  std::string text;  // empty for Unbounded

  static UserInputBound inclusive(std::string text) { return {Kind::Inclusive, std::move(text)}; }
  static UserInputBound exclusive(std::string text) { return {Kind::Exclusive, std::move(text)}; }
  static UserInputBound unbounded() { return {}; }
  bool operator==(const UserInputBound&) const = default;
};

struct UserInputLiteral {
  std::optional<std::string> field_name;
  std::string text;  // never empty
  bool operator==(const UserInputLiteral&) const = default;
};

struct UserInputAll {
  bool operator==(const UserInputAll&) const = default;
};

struct UserInputRange {
  std::optional<std::string> field;
  UserInputBound lower;
  UserInputBound upper;
  bool operator==(const UserInputRange&) const = default;
};

using UserInputLeaf = std::variant<UserInputLiteral, UserInputAll, UserInputRange>;

class UserInputAst {
 public:
  struct ClauseItem;
  using Clause = std::vector<ClauseItem>;
  struct Boost {
    std::unique_ptr<UserInputAst> child;
    double factor = 1.0;
  };

  // The empty clause: the tree of an empty query.
  UserInputAst() = default;
  static UserInputAst leaf(UserInputLeaf leaf);
  static UserInputAst clause(Clause items);
  static UserInputAst boost(UserInputAst child, double factor);

  // One tree: that tree itself (the occurrence is dropped). Several: a
  // clause pairing each with `occur`, in order. `trees` is never empty.
  static UserInputAst compose(Occur occur, std::vector<UserInputAst> trees);
  static UserInputAst conjunction(std::vector<UserInputAst> trees) { return compose(Occur::Must, std::move(trees)); }
  static UserInputAst disjunction(std::vector<UserInputAst> trees) { return compose(Occur::Should, std::move(trees)); }
  // A clause of the single pair (MustNot, tree).
  static UserInputAst negate(UserInputAst tree);
  static UserInputAst empty() { return UserInputAst(); }

  UserInputAst(const UserInputAst& other);
  UserInputAst& operator=(const UserInputAst& other);
  UserInputAst(UserInputAst&&) noexcept = default;
  UserInputAst& operator=(UserInputAst&&) noexcept = default;
  ~UserInputAst();

  const Clause* as_clause() const { return std::get_if<Clause>(&node_); }
  const UserInputLeaf* as_leaf() const {
    const auto* leaf = std::get_if<std::unique_ptr<UserInputLeaf>>(&node_);
    return leaf ? leaf->get() : nullptr;
  }
  const Boost* as_boost() const { return std::get_if<Boost>(&node_); }

  bool operator==(const UserInputAst& other) const;

 private:
  // Leaves live apart, so that the clauses of long queries stay small.
  std::variant<Clause, std::unique_ptr<UserInputLeaf>, Boost> node_;
};

struct UserInputAst::ClauseItem {
  std::optional<Occur> occur;  // none: the text stated none
  UserInputAst tree;
  bool operator==(const ClauseItem&) const = default;
};

}  // namespace korvane
