/*
 * Builds, copies and compares query trees whose single variant `node_` holds a clause list, an
 * owned leaf or a boost. Children sit behind unique pointers, so copying and equality follow those
 * pointers by hand. A leaf or boost that was moved from holds a null pointer and must not be
 * copied or compared.
 */
#include "index_engine/query_grammar/user_input_ast.h"

namespace korvane {

UserInputAst UserInputAst::leaf(UserInputLeaf leaf) {
  UserInputAst tree;
  tree.node_ = std::make_unique<UserInputLeaf>(std::move(leaf));
  return tree;
}

UserInputAst UserInputAst::clause(Clause items) {
  UserInputAst tree;
  tree.node_ = std::move(items);
  return tree;
}

UserInputAst UserInputAst::boost(UserInputAst child, double factor) {
  UserInputAst tree;
  tree.node_ = Boost{std::make_unique<UserInputAst>(std::move(child)), factor};
  return tree;
}

UserInputAst UserInputAst::compose(Occur occur, std::vector<UserInputAst> trees) {
  // A lone tree gets no wrapper: `a AND b OR c` becomes Should over the clause (Must a, Must b)
  // and the bare `c`.
  if (trees.size() == 1) return std::move(trees.front());
  Clause items;
  items.reserve(trees.size());
  for (UserInputAst& tree : trees) items.push_back({occur, std::move(tree)});
  return clause(std::move(items));
}

UserInputAst UserInputAst::negate(UserInputAst tree) {
  Clause items;
  items.push_back({Occur::MustNot, std::move(tree)});
  return clause(std::move(items));
}

UserInputAst::UserInputAst(const UserInputAst& other) { *this = other; }

UserInputAst& UserInputAst::operator=(const UserInputAst& other) {
  if (this == &other) return *this;
  if (const Boost* b = other.as_boost()) {
    node_ = Boost{std::make_unique<UserInputAst>(*b->child), b->factor};
  } else if (const Clause* c = other.as_clause()) {
    node_ = *c;
  } else {
    node_ = std::make_unique<UserInputLeaf>(*other.as_leaf());
  }
  return *this;
}

UserInputAst::~UserInputAst() = default;

bool UserInputAst::operator==(const UserInputAst& other) const {
  // Once the kinds agree, the `other` accessors below cannot return null for the kind found here.
  if (node_.index() != other.node_.index()) return false;
  if (const Boost* b = as_boost()) {
    const Boost* o = other.as_boost();
    return b->factor == o->factor && *b->child == *o->child;
  }
  if (const Clause* c = as_clause()) return *c == *other.as_clause();
  return *as_leaf() == *other.as_leaf();
}

}  // namespace korvane
