// Random and mutated query texts: the grammar gives a tree or a failure,
// never a crash, and every tree it gives keeps the promised properties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "index_engine/query_grammar/query_grammar.h"
#include "index_engine/tests/query_grammar/ast_notation.h"

namespace korvane {
namespace {

bool has_any_of(const std::string& text, std::string_view characters) {
  return text.find_first_of(characters) != std::string::npos;
}

// Field names are never empty and hold no colon, full stop or (ASCII)
// whitespace; texts are never empty; boosts are never 1 or negative; a
// clause of one child is a negation.
void expect_well_formed(const UserInputAst& tree, const std::string& input) {
  if (const auto* boost = tree.as_boost()) {
    EXPECT_GT(std::abs(boost->factor - 1.0), std::numeric_limits<double>::epsilon()) << input;
    EXPECT_GE(boost->factor, 0.0) << input;
    expect_well_formed(*boost->child, input);
    return;
  }
  if (const auto* clause = tree.as_clause()) {
    if (clause->size() == 1) {
      EXPECT_EQ(clause->front().occur, Occur::MustNot) << input;
    }
    for (const auto& item : *clause) expect_well_formed(item.tree, input);
    return;
  }
  const auto check_field = [&](const std::optional<std::string>& field) {
    if (!field) return;
    EXPECT_FALSE(field->empty()) << input;
    EXPECT_FALSE(has_any_of(*field, ":. \t\n")) << input;
  };
  const UserInputLeaf& leaf = *tree.as_leaf();
  if (const auto* literal = std::get_if<UserInputLiteral>(&leaf)) {
    check_field(literal->field_name);
    EXPECT_FALSE(literal->text.empty()) << input;
  } else if (const auto* range = std::get_if<UserInputRange>(&leaf)) {
    check_field(range->field);
    for (const UserInputBound* bound : {&range->lower, &range->upper}) {
      EXPECT_EQ(bound->text.empty(), bound->kind == UserInputBound::Kind::Unbounded) << input;
    }
  }
}

void check(const std::string& input) {
  auto first = parse_user_query(input);
  if (!first) return;
  expect_well_formed(*first, input);
  // Parsing is a pure function of the text.
  auto again = parse_user_query(input);
  ASSERT_TRUE(again.has_value()) << input;
  EXPECT_EQ(*again, *first) << input;
}

TEST(QueryGrammarFuzzTest, RandomAndMutatedTextsGiveWellFormedTreesOrFailures) {
  const std::vector<std::string> pieces = {
      "a", "b", "name", ":", " ", "\t", "AND", "OR", "NOT", "TO", "(", ")", "[", "]", "{", "}", "\"", "^",
      "2", "1.5", ".", "-", "+", "*", ">", ">=", "<", "<=", "2021-01-01T00:00:00Z", "_", "\u00E9", "\u3000",
      "\u200B", "\xFF", "`", "~", "\\", "AN", "NO", "O", "T", "Z", "e5", "0",
  };
  const std::vector<std::string> seeds = {
      "a AND b OR c",  "name:[1 TO 2]",       "(a OR b)^2 -c",        "NOT a^3 AND \"x y\"",
      ">=5 <10 *",     "+a -b name:-5.5 x>5", "{* TO 2021-01-01T00:00:00.5+02:00]",
  };
  std::mt19937 random(20261217);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  for (int i = 0; i < 150'000; ++i) {
    std::string text;
    const size_t count = 1 + random() % 12;
    for (size_t j = 0; j < count; ++j) text += pieces[piece(random)];
    check(text);
    if (HasFailure()) return;
  }
  // Each seed with bytes replaced, inserted and removed.
  for (int i = 0; i < 150'000; ++i) {
    std::string text = seeds[random() % seeds.size()];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:
          if (at < text.size()) text[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          text.insert(at, pieces[piece(random)]);
          break;
        default:
          if (at < text.size()) text.erase(at, 1 + random() % 3);
      }
    }
    check(text);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace korvane
