#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"

namespace quelto::json {
namespace {

struct SyntaxCase {
  std::string text;
  std::string display;
  ErrorCategory category;
};

TEST(JsonReader, SyntaxErrorsNameTheFaultAndItsPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0", ErrorCategory::Eof},
      {"[", "EOF while parsing a list at line 1 column 1", ErrorCategory::Eof},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6", ErrorCategory::Eof},
      {"\"abc", "EOF while parsing a string at line 1 column 4", ErrorCategory::Eof},
      {"[1,]", "trailing comma at line 1 column 4", ErrorCategory::Syntax},
      {"[1 2]", "expected `,` or `]` at line 1 column 4", ErrorCategory::Syntax},
      {"{\"a\" 1}", "expected `:` at line 1 column 6", ErrorCategory::Syntax},
      {"{1:2}", "key must be a string at line 1 column 2", ErrorCategory::Syntax},
      {"1 2", "trailing characters at line 1 column 3", ErrorCategory::Syntax},
      {"\n\n  x", "expected value at line 3 column 3", ErrorCategory::Syntax},
      {"tru", "EOF while parsing a value at line 1 column 3", ErrorCategory::Eof},
      {"nul!", "expected ident at line 1 column 4", ErrorCategory::Syntax},
      {"01", "invalid number at line 1 column 2", ErrorCategory::Syntax},
      {"1e999", "number out of range at line 1 column 5", ErrorCategory::Syntax},
      {"\"a\\x\"", "invalid escape at line 1 column 4", ErrorCategory::Syntax},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7", ErrorCategory::Syntax},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
       ErrorCategory::Syntax},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2", ErrorCategory::Syntax},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2", ErrorCategory::Syntax},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().display(), c.display) << c.text;
    EXPECT_EQ(r.error().category, c.category) << c.text;
  }
}

TEST(JsonReader, DebugFormQuotesTheMessage) {
  auto r = parse("[");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "Error(\"EOF while parsing a list\", line: 1, column: 1)");
}

TEST(JsonReader, NestingIsLimitedTo127Levels) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_FALSE(parse(objects).has_value());
}

TEST(JsonReader, NumbersKeepTheirKind) {
  auto v = parse("[0, 18446744073709551615, -1, -9223372036854775808, 1.5, 18446744073709551616, 1e2]");
  ASSERT_TRUE(v);
  const auto& items = v->items;
  EXPECT_EQ(items[0].kind, Kind::Unsigned);
  EXPECT_EQ(items[1].unsigned_value, UINT64_MAX);
  EXPECT_EQ(items[2].kind, Kind::Signed);
  EXPECT_EQ(items[3].signed_value, INT64_MIN);
  EXPECT_EQ(items[4].kind, Kind::Float);
  EXPECT_EQ(items[5].kind, Kind::Float);  // out of u64 range
  EXPECT_EQ(items[6].kind, Kind::Float);
  EXPECT_EQ(items[6].float_value, 100.0);
}

TEST(JsonReader, StringsDecodeEscapesAndSurrogatePairs) {
  auto v = parse(R"("a\"b\\c\/\n\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->string, "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonReader, DuplicateKeysAreKeptOrRefused) {
  auto kept = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->members.size(), 2u);
  EXPECT_EQ(kept->find("a")->unsigned_value, 2u);
  EXPECT_EQ(to_nlohmann(*kept).dump(), R"({"a":2})");

  auto refused = parse(R"({"a":1,"a":2})", {.reject_duplicate_keys = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "duplicate key `a` at line 1 column 10");
}

TEST(JsonReader, PrefixStopsRightAfterTheValue) {
  const std::string text = "xx  {\"a\":[1,{}]}rest";
  auto p = parse_prefix(text, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(text.substr(p->end), "rest");
  EXPECT_EQ(p->value.find("a")->items.size(), 2u);

  auto number = parse_prefix("12,", 0);
  ASSERT_TRUE(number);
  EXPECT_EQ(number->end, 2u);

  auto bad = parse_prefix("{\"a\":", 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().category, ErrorCategory::Eof);
}

TEST(JsonReader, TrailingWhitespaceIsAccepted) {
  EXPECT_TRUE(parse("{}\n \t\r\n").has_value());
  EXPECT_FALSE(parse("{}\n x").has_value());
}

TEST(JsonReader, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("abc \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));      // cut short
}

}  // namespace
}  // namespace quelto::json
