/*
 * Checks how parsed values are read into typed fields and, at the end, what the writer puts out.
 * In `read_sample` text goes through `parse`, then `read_record` matches the members to a table of
 * `FieldSpec`, whose callbacks read one value each and store it. A failure in a callback becomes
 * the result of the whole read. Other tests bring tables of their own or call the value readers
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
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
  // Starts as false while the handler for a missing member sets true, so true after a read without
  // `c` shows that the handler ran.
  bool c = false;
  size_t mode = 0;
};

// `read_variant` gives back an index into this list, so the order counts: `freq` is 1.
constexpr std::string_view kModes[] = {"basic", "freq", "position"};

Result<Sample> read_sample(std::string_view text, ExtraValues extra = ExtraValues::TrailingCharacters) {
  auto v = parse(text);
  if (!v) return std::unexpected(v.error());
  Sample s;
  // The order of the entries is the order of the values in array form, and it also decides which
  // missing member is named: `{}` reports `a`. The callbacks write into `s` by reference, so the
  // table must not outlive it.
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
    // Data even for `trailing characters`, which the reader reports as Syntax when it finds them
    // in the text itself.
    EXPECT_EQ(s.error().category, ErrorCategory::Data) << c.text;
  }
}

// Values are taken by position. `{"position":null}` is the object form of a variant and gives
// index 2. The `false` for `c` is kept, as the default applies only to a missing value.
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
  // A missing member has no value to point at, so the position is that of the closing brace.
  EXPECT_EQ(missing.error().debug(), "Error(\"missing field `a`\", line: 2, column: 1)");
}

// These are the phrases that follow `invalid type:` in the messages. A float keeps a mark of its
// kind, as in `2.0` or `1e20`, which sets it apart from an integer. Arrays and objects are named
// without their contents.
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

// What each integer reader makes of a number: its value, or the error text.
TEST(JsonRecord, IntegersAreReadWhereverTheyFitTheTarget) {
  struct Case {
    const char* text;
    std::function<Result<int64_t>(const Value&)> read;
    std::variant<int64_t, std::string> expected;
  };
  // Gives readers of different result types one signature, so that they fit the `read` field. The
  // reader is captured by value because the returned lambda outlives this call.
  const auto widen = [](auto reader) {
    return [reader](const Value& v) -> Result<int64_t> {
      auto r = reader(v);
      if (!r) return std::unexpected(r.error());
      return static_cast<int64_t>(*r);
    };
  };
  // Rows take the last value that fits and the first that does not, as -2147483648 and -2147483649
  // for i32. `-0` is zero to the unsigned readers too, and `1e400` gets past `parse` and fails
  // only in the reader.
  const Case cases[] = {
      {"-0", widen(read_u8), int64_t{0}},
      {"-0", widen(read_u32), int64_t{0}},
      {"-0", widen(read_u64), int64_t{0}},
      {"-0", widen(read_i32), int64_t{0}},
      {"-1", widen(read_u8), "invalid value: integer `-1`, expected u8"},
      {"256", widen(read_u8), "invalid value: integer `256`, expected u8"},
      {"-2147483648", widen(read_i32), int64_t{-2147483648LL}},
      {"-2147483649", widen(read_i32), "invalid value: integer `-2147483649`, expected i32"},
      {"2147483647", widen(read_i32), int64_t{2147483647}},
      {"2147483648", widen(read_i32), "invalid value: integer `2147483648`, expected i32"},
      {"-9223372036854775808", widen(read_i64), int64_t{INT64_MIN}},
      {"1e400", widen(read_u32), "number out of range"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto r = c.read(*v);
    if (const auto* value = std::get_if<int64_t>(&c.expected)) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().display();
      EXPECT_EQ(*r, *value) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, std::get<std::string>(c.expected)) << c.text;
    }
  }
}

TEST(JsonRecord, NumbersTooLargeAreRefusedOnlyWhereRead) {
  double x = 0;
  FieldSpec fields[] = {{"x", FieldSpec::Presence::Required, [&](const Value& v) -> Status {
                           auto r = read_f64(v);
                           if (!r) return std::unexpected(r.error());
                           x = *r;
                           return {};
                         }}};
  // `skipped` is not in the table, so its oversized numbers are passed over, while `1e-400` is
  // read and rounds to zero.
  auto skipped = parse(R"({"skipped": [1e400, -1e999], "x": 1e-400})");
  ASSERT_TRUE(skipped);
  EXPECT_TRUE(read_record(*skipped, {.name = "R"}, fields));
  EXPECT_EQ(x, 0.0);

  auto read = parse("{\"x\":\n 1e400}");
  ASSERT_TRUE(read);
  auto refused = read_record(*read, {.name = "R"}, fields);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "number out of range at line 2 column 6");
  EXPECT_EQ(refused.error().category, ErrorCategory::Syntax);
  // The range fault comes before the type: a reader that wants a string still reports the number
  // as out of range.
  auto as_text = read_string(*parse("-1e400"));
  ASSERT_FALSE(as_text);
  EXPECT_EQ(as_text.error().message, "number out of range");
}

// `OptionalInObject` may be left out of an object but not of an array, so `[1]` fails at `b` with
// length 1 and runs no handler. `[1, 2]` leaves only `c` to its handler, one call, and `{"a": 1}`
// leaves both, two calls.
TEST(JsonRecord, AShortArrayNeedsEveryValueThatIsOnlyOptionalInObjects) {
  int missing_calls = 0;
  const auto ignore = [](const Value&) -> Status { return {}; };
  FieldSpec fields[] = {
      {"a", FieldSpec::Presence::Required, ignore},
      {"b", FieldSpec::Presence::OptionalInObject, ignore, [&] { ++missing_calls; }},
      {"c", FieldSpec::Presence::Optional, ignore, [&] { ++missing_calls; }},
  };
  struct Case {
    const char* text;
    std::string error;  // empty: read
    int missing_calls;
  };
  const Case cases[] = {
      {"[1]", "invalid length 1, expected struct R with 3 elements", 0},
      {"[]", "invalid length 0, expected struct R with 3 elements", 0},
      {"[1, 2]", "", 1},
      {"[1, 2, 3]", "", 0},
      {R"({"a": 1})", "", 2},
  };
  for (const Case& c : cases) {
    // The handlers capture the counter by reference and one table serves all rows, so it starts
    // again from zero each time.
    missing_calls = 0;
    auto read = read_record(*parse(c.text), {.name = "R"}, fields);
    EXPECT_EQ(read ? "" : read.error().message, c.error) << c.text;
    EXPECT_EQ(missing_calls, c.missing_calls) << c.text;
  }
}

// Null is taken under both settings, `{}` only with `NullOrEmptyObject`. An object with a member,
// an empty array, `0` and `false` are refused: being empty or false is not enough to count as
// null.
TEST(JsonRecord, AVariantInObjectFormTakesNullAndWhereAllowedAnEmptyObject) {
  struct Case {
    const char* text;
    UnitPayload payload;
    std::string error;  // empty: read
  };
  const std::string not_unit = "invalid type: map, expected unit variant";
  const Case cases[] = {
      {R"({"freq":null})", UnitPayload::NullOnly, ""},
      {R"({"freq":null})", UnitPayload::NullOrEmptyObject, ""},
      {R"({"freq":{}})", UnitPayload::NullOnly, not_unit},
      {R"({"freq":{}})", UnitPayload::NullOrEmptyObject, ""},
      {R"({"freq":{"a":1}})", UnitPayload::NullOrEmptyObject, not_unit},
      {R"({"freq":[]})", UnitPayload::NullOrEmptyObject, "invalid type: sequence, expected unit variant"},
      {R"({"freq":0})", UnitPayload::NullOnly, "invalid type: integer `0`, expected unit variant"},
      {R"({"freq":false})", UnitPayload::NullOnly, "invalid type: boolean `false`, expected unit variant"},
  };
  for (const Case& c : cases) {
    auto read = read_variant(*parse(c.text), kModes, c.payload);
    EXPECT_EQ(read ? "" : read.error().message, c.error) << c.text;
    if (read) {
      EXPECT_EQ(*read, 1u);
    }
  }
}

// `ordered_json` keeps members in the order they were added, so `b` comes before `a`. The nested
// braces become an object since each inner list is a pair starting with a string, while `{1, 2}`
// becomes an array.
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
