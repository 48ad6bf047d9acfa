#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/writer.h"

namespace quelto::json {
namespace {

// A record shaped like the engine's stored ones: two required members, an
// optional one with a default, and an enumeration.
struct Sample {
  uint32_t a = 0;
  std::string b;
  bool c = false;
  size_t mode = 0;
};

constexpr std::string_view kModes[] = {"basic", "freq", "position"};

Result<Sample> read_sample(std::string_view text, ExtraValues extra = ExtraValues::TrailingCharacters) {
  auto v = parse(text);
  if (!v) return std::unexpected(v.error());
  Sample s;
  FieldSpec fields[] = {
      {"a", FieldSpec::Presence::Required, [&](const Value& x) -> Status {
         auto r = read_u32(x);
         if (!r) return std::unexpected(r.error());
         s.a = *r;
         return {};
       }},
      {"b", FieldSpec::Presence::Required, [&](const Value& x) -> Status {
         auto r = read_string(x);
         if (!r) return std::unexpected(r.error());
         s.b = *r;
         return {};
       }},
      {"c", FieldSpec::Presence::Optional,
       [&](const Value& x) -> Status {
         auto r = read_bool(x);
         if (!r) return std::unexpected(r.error());
         s.c = *r;
         return {};
       },
       [&] { s.c = true; }},
      {"mode", FieldSpec::Presence::Required, [&](const Value& x) -> Status {
         auto r = read_variant(x, kModes);
         if (!r) return std::unexpected(r.error());
         s.mode = *r;
         return {};
       }},
  };
  auto st = read_record(*v, {.name = "Sample", .extra = extra}, fields);
  if (!st) return std::unexpected(st.error());
  return s;
}

TEST(JsonRecord, ReadsKeysInAnyOrderAndSkipsUnknownOnes) {
  auto s = read_sample(R"({"mode":"freq","x":[1,{"y":null}],"b":"t","a":7})");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->a, 7u);
  EXPECT_EQ(s->b, "t");
  EXPECT_TRUE(s->c);  // default
  EXPECT_EQ(s->mode, 1u);
}

TEST(JsonRecord, ErrorTexts) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"b":"t","mode":"basic"})", "missing field `a`"},
      {R"({})", "missing field `a`"},
      {R"({"a":1,"b":"t","a":2,"mode":"basic"})", "duplicate field `a`"},
      {R"({"a":"1","b":"t","mode":"basic"})", "invalid type: string \"1\", expected u32"},
      {R"({"a":-1,"b":"t","mode":"basic"})", "invalid value: integer `-1`, expected u32"},
      {R"({"a":4294967296,"b":"t","mode":"basic"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"a":1.5,"b":"t","mode":"basic"})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"a":1,"b":null,"mode":"basic"})", "invalid type: null, expected a string"},
      {R"({"a":1,"b":"t","c":1,"mode":"basic"})", "invalid type: integer `1`, expected a boolean"},
      {R"({"a":1,"b":"t","mode":"positions"})",
       "unknown variant `positions`, expected one of `basic`, `freq`, `position`"},
      {R"({"a":1,"b":"t","mode":2})", "invalid type: integer `2`, expected string or map"},
      {R"({"a":1,"b":"t","mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"a":1,"b":"t","mode":{"a":null,"b":null}})", "invalid value: map, expected map with a single key"},
      // "c" has a default, so the first missing value without one is at 3.
      {R"([1,"t"])", "invalid length 3, expected struct Sample with 4 elements"},
      {R"([1])", "invalid length 1, expected struct Sample with 4 elements"},
      {R"([1,"t",true,"basic",5])", "trailing characters"},
      {R"(true)", "invalid type: boolean `true`, expected struct Sample"},
      {R"("s")", "invalid type: string \"s\", expected struct Sample"},
      // The first fault in document order wins over a later missing key.
      {R"({"b":1})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto s = read_sample(c.text);
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error().message, c.message) << c.text;
    EXPECT_EQ(s.error().category, ErrorCategory::Data) << c.text;
  }
}

TEST(JsonRecord, ArrayFormAndDefaults) {
  auto s = read_sample(R"([3,"x",false,{"position":null}])");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->a, 3u);
  EXPECT_FALSE(s->c);
  EXPECT_EQ(s->mode, 2u);

  auto extra = read_sample(R"([1,"t",true,"basic",5])", ExtraValues::InSequence);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().message, "invalid length 5, expected 4 elements in sequence");
}

TEST(JsonRecord, ErrorsCarryThePositionOfTheValue) {
  auto s = read_sample("{\n  \"a\": \"no\",\n  \"b\": \"t\"\n}");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "invalid type: string \"no\", expected u32 at line 2 column 11");
  auto missing = read_sample("{\n}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug(), "Error(\"missing field `a`\", line: 2, column: 1)");
}

TEST(JsonRecord, DescribeNamesEveryKind) {
  struct Case {
    std::string text;
    std::string described;
  };
  const Case cases[] = {
      {"null", "null"},          {"true", "boolean `true`"},        {"2", "integer `2`"},
      {"-2", "integer `-2`"},    {"2.0", "floating point `2.0`"},   {"1e20", "floating point `1e20`"},
      {"\"a\\\"\"", "string \"a\\\"\""}, {"[]", "sequence"},        {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(describe(*v), c.described) << c.text;
  }
}

TEST(JsonRecord, VariantTexts) {
  constexpr std::string_view two[] = {"single", "multi"};
  constexpr std::string_view one[] = {"only"};
  EXPECT_EQ(expected_variants(two), "`single` or `multi`");
  EXPECT_EQ(expected_variants(one), "`only`");
  auto v = parse("\"x\"");
  EXPECT_EQ(read_variant(*v, two).error().message, "unknown variant `x`, expected `single` or `multi`");
}

TEST(JsonWriter, PrettyUsesTwoSpacesAndInlineEmptyContainers) {
  nlohmann::ordered_json doc;
  doc["b"] = nlohmann::ordered_json::array();
  doc["a"] = {{"x", 1}, {"y", "t"}};
  doc["c"] = nlohmann::ordered_json::object();
  doc["d"] = {1, 2};
  EXPECT_EQ(write_pretty(doc),
            "{\n  \"b\": [],\n  \"a\": {\n    \"x\": 1,\n    \"y\": \"t\"\n  },\n  \"c\": {},\n"
            "  \"d\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(write_compact(doc), R"({"b":[],"a":{"x":1,"y":"t"},"c":{},"d":[1,2]})");
  EXPECT_EQ(quote("a\"\n"), R"("a\"\n")");
}

}  // namespace
}  // namespace quelto::json
