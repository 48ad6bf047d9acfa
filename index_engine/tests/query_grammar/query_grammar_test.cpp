/*
 * Pins down the query grammar by example: texts with the tree each must give, texts that must be
 * refused, and limits on nesting depth. Trees are compared through their short notation, so one
 * line of a table holds both the input and its whole structure. The last test leaves the parser
 * out and builds trees directly with the composing functions.
 */
#include "index_engine/query_grammar/query_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/tests/query_grammar/ast_notation.h"

namespace korvane {
namespace {

using testing::notation;

// Any parse error becomes the word "failure", so no accepted input in the tables may itself read
// that way.
std::string parsed(std::string_view text) {
  auto tree = parse_user_query(text);
  if (!tree) return "failure";
  return notation(*tree);
}

struct Accepted {
  const char* input;
  const char* tree;
};

// The notation writes a literal without quotes, so a phrase and a word of the same text look alike
// here. All has its own form, which shows that "name:*" is a literal whose text is a star.
TEST(QueryGrammarTest, AcceptedTextsAndTheirTrees) {
  // AND binds tighter than OR, so "a OR b AND c" nests the pair b, c. An operator needs a space
  // before it but none after: "a ANDROID" is a AND ROID, while "aAND" stays a word. A boost of 1
  // leaves no node, so "a^1e5" gives a plain a followed by the word e5. In "NOT a^2" the boost
  // wraps the negation. A star is an open bound between brackets, but plain text after ">".
  const Accepted cases[] = {
      {"", "C[]"},
      {" \t\n", "C[]"},
      {"a", "a"},
      {"a b", "C[none a, none b]"},
      {"+a", "a"},
      {"-a", "C[MustNot a]"},
      {"+a -b c", "C[Must a, MustNot b, none c]"},
      {"a AND b", "C[Must a, Must b]"},
      {"a OR b OR c", "C[Should a, Should b, Should c]"},
      {"a AND b OR c", "C[Should C[Must a, Must b], Should c]"},
      {"a OR b AND c", "C[Should a, Should C[Must b, Must c]]"},
      {"a AND b AND c OR d OR e AND f", "C[Should C[Must a, Must b, Must c], Should d, Should C[Must e, Must f]]"},
      {"(a OR b) AND c", "C[Must C[Should a, Should b], Must c]"},
      {"a ANDROID", "C[Must a, Must ROID]"},
      {"a ORANGE", "C[Should a, Should ANGE]"},
      {"a ANDb", "C[Must a, Must b]"},
      {"aAND b", "C[none aAND, none b]"},
      {"+a OR +b", "C[Should +a, Should +b]"},
      {"NOT a", "C[MustNot a]"},
      {"NOT a AND b", "C[Must C[MustNot a], Must b]"},
      {"NOT NOT a", "C[MustNot C[MustNot a]]"},
      {"NOTE", "NOTE"},
      {"*", "All"},
      {"*a", "C[none All, none a]"},
      {"name:*", "name:*"},
      {"a^2", "B(a, 2.0)"},
      {"a^1.0", "a"},
      {"a^0", "B(a, 0.0)"},
      {"a^1e5", "C[none a, none e5]"},
      {"a^2.5", "B(a, 2.5)"},
      {"NOT a^2", "B(C[MustNot a], 2.0)"},
      {"(a b)^3", "B(C[none a, none b], 3.0)"},
      {"name:a", "name:a"},
      {"name:-5.5", "name:-5.5"},
      {"-5", "C[MustNot 5]"},
      {"name:-5a", "C[none name:-5, none a]"},
      {"_x:a", "_x:a"},
      {"x-:a", "x-:a"},
      {"a-b", "a-b"},
      {"x>5", "x>5"},
      {"[a TO b]", "R(I(a), I(b))"},
      {"{a TO b]", "R(E(a), I(b))"},
      {"[* TO b}", "R(U, E(b))"},
      {"{* TO *}", "R(U, U)"},
      {"[a TOb]", "R(I(a), I(b))"},
      {">5", "R(E(5), U)"},
      {"> 5", "R(E(5), U)"},
      {">=5", "R(I(5), U)"},
      {"<5", "R(U, E(5))"},
      {"<=5", "R(U, I(5))"},
      {">*", "R(E(*), U)"},
      {"name: >=5", "R(name; I(5), U)"},
      {"name:[1 TO 2]", "R(name; I(1), I(2))"},
      {"[-5 TO 5]", "R(I(-5), I(5))"},
      {"[2021-01-01T00:00:00Z TO *]", "R(I(2021-01-01T00:00:00Z), U)"},
      {"[2021-01-01T00:00:00.5+02:00 TO *]", "R(I(2021-01-01T00:00:00.5+02:00), U)"},
      {"[2021-01-01 TO *]", "R(I(2021-01-01), U)"},
      {">=2021-01-01T00:00:00ZZ", "C[none R(I(2021-01-01T00:00:00Z), U), none Z]"},
      {"[2021-99-01T00:00:00Z TO *]", "R(I(2021-99-01T00:00:00Z), U)"},
      {"[2021-01-01T00 TO *]", "R(I(2021-01-01T00), U)"},
      {">", ">"},
      {">5 <10", "C[none R(E(5), U), none R(U, E(10))]"},
      // Phrases: the inner text exactly, as a word would give it.
      {"\"a b\"", "a b"},
      {"\" a\tb\n \"", " a\tb\n "},
      {"\"a\\b\"", "a\\b"},
      {"\"AND OR NOT\"", "AND OR NOT"},
      {"\"a\"b", "C[none a, none b]"},
      {"name:\"a b\"", "name:a b"},
      // Whitespace classes: U+3000 and U+00A0 separate, U+200B does not.
      {"a\u3000b\u00A0c", "C[none a, none b, none c]"},
      {"a\u200Bb", "a\u200Bb"},
      // Letters and numbers beyond ASCII in field names.
      {"\u00E9t\u00E9\u0663:x", "\u00E9t\u00E9\u0663:x"},
      {"a~2 \\x", "C[none a~2, none \\x]"},
      {"a`b", "a`b"},
  };
  for (const Accepted& c : cases) EXPECT_EQ(parsed(c.input), c.tree) << "input: " << c.input;
}

TEST(QueryGrammarTest, RefusedTexts) {
  // Lists without operators do not mix with AND or OR, hence "a AND b c" fails, and so does a
  // minus beside an operator. Several entries differ from an accepted text by one character: "[a
  // TOb]" parses but "[aTO b]" does not, and "name: >=5" parses but "name: a" does not. A colon
  // inside a range bound passes only as part of a full date and time with its zone.
  const char* cases[] = {
      "a AND b c", "a OR", "a AND", "AND", "OR", "NOT", "a AND -b", "-a OR b", "-a AND b", "a - b", "--a",
      "NOT(a)", "NOT -a", "NOT ", "a^", "a^x", "a^.5", "a^2.", "a^-1", "a^ 2", "a ^2", "a^2^3", "name: a",
      "name :a", "name:(a b)", "1a:b", "a.b:c", "a:b:c", "name:-a", "name:-5.", "(a", "a)", "()", "( )",
      "[a TO b", "[aTO b]", "[ a TO b ]", "[a TO b ]", "[a to b]", "[a b TO c]", "[- TO 5]", "[NOT TO b]",
      "[AND TO b]", "[\"a\" TO b]", "[(a) TO b]", "\"a", "\"\"", "+", "-", "+ a", ")", "]", "}",
      "2021-01-01T00:00:00Z", "[2021-01-01T00:00 TO *]",
  };
  for (const char* input : cases) EXPECT_EQ(parsed(input), "failure") << "input: " << input;
}

TEST(QueryGrammarTest, InvalidUtf8IsRefused) {
  // A byte that never occurs in UTF-8, a two-byte sequence cut short, and an encoded surrogate
  // (U+D800).
  for (const std::string input : {"a \xFF", "\xC3", "a\xED\xA0\x80"}) {
    EXPECT_FALSE(parse_user_query(input).has_value());
  }
}

TEST(QueryGrammarTest, NestingIsBoundedAndDeepInputFailsCleanly) {
  const auto nested_groups = [](size_t depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); };
  const auto nested_negations = [](size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "NOT ";
    return text + "a";
  };
  // At the limit the tree is whole; one level more fails.
  EXPECT_EQ(parsed(nested_groups(kMaxQueryNesting)), "a");
  // Groups leave no node in the tree, so the limit must be counted while parsing and cannot be
  // read off the result.
  EXPECT_EQ(parsed(nested_groups(kMaxQueryNesting + 1)), "failure");
  // Negations do leave one clause per level, so here the depth can be checked by walking down the
  // tree.
  auto deepest = parse_user_query(nested_negations(kMaxQueryNesting));
  ASSERT_TRUE(deepest.has_value());
  const UserInputAst* tree = &*deepest;
  for (size_t level = 0; level < kMaxQueryNesting; ++level) {
    // Must be fatal, since the next line dereferences the clause.
    ASSERT_NE(tree->as_clause(), nullptr) << level;
    tree = &tree->as_clause()->front().tree;
  }
  EXPECT_EQ(notation(*tree), "a");
  EXPECT_EQ(parsed(nested_negations(kMaxQueryNesting + 1)), "failure");

  // Far beyond the limit: a failure, not a stack overflow.
  for (const std::string& deep : {nested_groups(100'000), nested_negations(100'000), std::string(100'000, '('),
                                  std::string(50'000, '(') + "a OR " + std::string(50'000, '(')}) {
    // Covers closed groups, negations, groups never closed, and unclosed groups on both sides of
    // an OR.
    EXPECT_FALSE(parse_user_query(deep).has_value());
  }
}

TEST(QueryGrammarTest, CompositionOperations) {
  const UserInputAst a = UserInputAst::leaf(UserInputLiteral{std::nullopt, "a"});
  const UserInputAst b = UserInputAst::leaf(UserInputLiteral{"f", "b"});
  // A single child is returned as it is and its occurrence is lost, even MustNot; negate is the
  // way to get a clause of one.
  EXPECT_EQ(notation(UserInputAst::compose(Occur::MustNot, {a})), "a");
  EXPECT_EQ(notation(UserInputAst::conjunction({a, b})), "C[Must a, Must f:b]");
  EXPECT_EQ(notation(UserInputAst::disjunction({a, b, a})), "C[Should a, Should f:b, Should a]");
  EXPECT_EQ(notation(UserInputAst::negate(UserInputAst::conjunction({a, b}))), "C[MustNot C[Must a, Must f:b]]");
  EXPECT_EQ(notation(UserInputAst::empty()), "C[]");
  // Copies are deep and equal.
  const UserInputAst boosted = UserInputAst::boost(UserInputAst::negate(a), 2.0);
  const UserInputAst copy = boosted;
  EXPECT_EQ(copy, boosted);
  EXPECT_EQ(notation(copy), "B(C[MustNot a], 2.0)");
  // Equality looks into the children: the same shape over another literal is not equal.
  EXPECT_NE(copy, UserInputAst::boost(UserInputAst::negate(b), 2.0));
}

}  // namespace
}  // namespace korvane
