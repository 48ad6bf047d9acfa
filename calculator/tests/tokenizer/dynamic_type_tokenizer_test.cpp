/*
 * Checks how a number followed by a unit word becomes one unit value. The new token goes in at the
 * start of its run, and the number and word behind it stay in the list marked Removed, so the
 * tests look at the whole list, at positions and at highlight spans. One test lets a variable
 * supply the number.
 */
#include "calculator/tokenizer/dynamic_type_tokenizer/dynamic_type_tokenizer.h"

#include <gtest/gtest.h>

#include "calculator/tests/tokenizer/tokenizer_fixture.h"

namespace tallivore {
namespace {

using testing::Pipeline;
using testing::run_line;
using Texts = std::vector<std::string>;

TEST(UnitStage, TurnsQuantitiesIntoUnitValues) {
  const CalcEngine engine = testing::tokenizer_engine();
  const struct {
    std::string line;
    Texts tokens;  // every token after the stages, Removed ones marked
  } cases[] = {
      {"5 km", {"DYNAMIC_TYPE 5 Kilometer", "removed NUMBER 5", "removed TEXT km"}},
      {"5 KM", {"DYNAMIC_TYPE 5 Kilometer", "removed NUMBER 5", "removed TEXT KM"}},
      {"5 Km", {"DYNAMIC_TYPE 5 Kilometer", "removed NUMBER 5", "removed TEXT Km"}},
      {"5 megabyte", {"DYNAMIC_TYPE 5MB", "removed NUMBER 5", "removed TEXT megabyte"}},
      {"5 5 km", {"NUMBER 5", "NUMBER 5", "TEXT km"}},
      {"5 km 3 m",
       {"DYNAMIC_TYPE 5 Kilometer", "removed NUMBER 5", "removed TEXT km", "DYNAMIC_TYPE 3 Meter",
        "removed NUMBER 3", "removed TEXT m"}},
      {"3 m 5 km",
       {"DYNAMIC_TYPE 3 Meter", "DYNAMIC_TYPE 5 Kilometer", "removed NUMBER 3", "removed TEXT m",
        "removed NUMBER 5", "removed TEXT km"}},
      {"12 in mm", {"DYNAMIC_TYPE 12 Inch", "removed NUMBER 12", "removed TEXT in", "TEXT mm"}},
      // The unit value then meets the conversion rule.
      {"12 cm in mm",
       {"DYNAMIC_TYPE 120 Millimeter", "removed DYNAMIC_TYPE 12 Centimeter", "removed NUMBER 12", "removed TEXT cm",
        "removed TEXT in", "removed TEXT mm"}},
      {"km m", {"TEXT km", "TEXT m"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_line(engine, c.line).info_texts(), c.tokens) << c.line;
}

// The unit token takes its start from the number and its end from the word, so "5 km" gives 0 to
// 4, but it carries no text of its own.
TEST(UnitStage, UnitTokenSpansItsRunAndHighlightsTheUnitWord) {
  const CalcEngine engine = testing::tokenizer_engine();
  auto line = run_line(engine, "5 km");
  EXPECT_EQ(line.infos()[0]->start, 0u);
  EXPECT_EQ(line.infos()[0]->end, 4u);
  EXPECT_EQ(line.infos()[0]->original_text, "");
  const auto* unit = line.infos()[0]->token_type->get<TokenValue::DynamicType>();
  // Stops the test here if the token holds another kind of value, since the next checks
  // dereference the pointer.
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->unit->group_name, "metric-length");
  EXPECT_EQ(unit->unit->index, 7u);
  EXPECT_EQ(line.tokenizer->spans.spans(), (std::vector<HighlightSpan>{{0, 1, 1}, {2, 4, 3}}));

  line = run_line(engine, "5 megabyte");  // no unit word slot: the word stays a plain word
  EXPECT_EQ(line.tokenizer->spans.spans(), (std::vector<HighlightSpan>{{0, 1, 1}, {2, 10, 0}}));

  // The run of the second unit begins after the last mismatch, so the
  // Removed tokens of the first run belong to it.
  line = run_line(engine, "3 m 5 km");
  // Index 1 is the 5 km value: it was put ahead of the Removed "3" and "m", and so starts at 0 and
  // not at 4, where its own number stands.
  EXPECT_EQ(line.infos()[1]->start, 0u);
  EXPECT_EQ(line.infos()[1]->end, 8u);
}

TEST(UnitStage, AVariableHoldingANumberStandsForTheNumber) {
  const CalcEngine engine = testing::tokenizer_engine();
  // The variable carries its value as an item node holding 5; the line itself has no digits, so
  // the 5 in the result can come only from there.
  const auto x = testing::variable_holding(
      {"x"}, testing::item_node(TokenValue::Number{5}, item_type::kNumber, "NUMBER"));
  const auto line = run_line(engine, "x km", "en", Pipeline::Full, {x});
  EXPECT_EQ(line.value_texts(), (Texts{"DYNAMIC_TYPE 5 Kilometer"}));
}

}  // namespace
}  // namespace tallivore
