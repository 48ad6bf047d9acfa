/*
 * Feeds text to `parse`, `parse_prefix` and `is_valid_utf8` and compares the kinds, decoded values
 * or errors that come back. Where an error text is compared, it is compared whole, so wording,
 * line and column are all part of what callers may rely on. Lines count from 1, and the column
 * counts bytes up to the one blamed, which gives 0 for empty text. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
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
      {"{\"a\":1,}", "trailing comma at line 1 column 8", ErrorCategory::Syntax},
      {"{\"a\":1 ,\n }", "trailing comma at line 2 column 2", ErrorCategory::Syntax},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13", ErrorCategory::Syntax},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8", ErrorCategory::Syntax},
      {"\"a\\x\"", "invalid escape at line 1 column 4", ErrorCategory::Syntax},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7", ErrorCategory::Syntax},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
       ErrorCategory::Syntax},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2", ErrorCategory::Syntax},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2", ErrorCategory::Syntax},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // Stops the test if the text is accepted, since the lines below read an error that a
    // successful result does not hold.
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

// Integers without a minus are Unsigned up to 2^64 - 1, negative ones are Signed down to -2^63,
// and a fraction, an exponent or a larger magnitude makes a Float. So `1e2` is a Float although
// its value is whole.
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

// A surrogate pair becomes one code point: d83d and de00 give 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600, which is the four bytes F0 9F 98 80.
TEST(JsonReader, StringsDecodeEscapesAndSurrogatePairs) {
  auto v = parse(R"("a\"b\\c\/\n\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->string, "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80");
  // Hex digits in either case.
  auto upper = parse(R"("\u00E9\uD83D\uDE00\u00eF")");
  ASSERT_TRUE(upper) << upper.error().display();
  EXPECT_EQ(upper->string, "\xC3\xA9\xF0\x9F\x98\x80\xC3\xAF");
}

// The smallest double above zero is about 4.94e-324. `2.4e-324` is less than half of it and rounds
// to zero, while `5e-324` rounds to it.
TEST(JsonReader, NumbersThatUnderflowReadAsZero) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"1e-400", 0.0}, {"2.4e-324", 0.0}, {"-1e-400", -0.0}, {"0.0000001e-320", 0.0},
                        {"5e-324", 4.9406564584124654e-324}, {"1.5e308", 1.5e308}};
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().display();
    EXPECT_EQ(v->kind, Kind::Float) << c.text;
    EXPECT_EQ(v->float_value, c.value) << c.text;
    // -0.0 compares equal to 0.0, so only the sign bit shows that `-1e-400` kept its minus.
    EXPECT_EQ(std::signbit(v->float_value), std::signbit(c.value)) << c.text;
  }
}

TEST(JsonReader, NumbersTooLargeForADoubleAreWellFormedJson) {
  // Refused only where a value is read (see the record readers).
  for (const char* text : {"1e400", "-1e400", "[1, {\"skipped\": 1e999}]"})
    EXPECT_TRUE(parse(text).has_value()) << text;
}

TEST(JsonReader, DuplicateKeysAreKeptOrRefused) {
  auto kept = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->members.size(), 2u);
  EXPECT_EQ(kept->find("a")->unsigned_value, 2u);
  EXPECT_EQ(to_nlohmann(*kept).dump(), R"({"a":2})");

  auto refused = parse(R"({"a":1,"a":2})", {.reject_duplicate_keys = true});
  ASSERT_FALSE(refused);
  // Column 10 is the closing quote of the second `a`, so the position is that of the key, not of
  // its value.
  EXPECT_EQ(refused.error().display(), "duplicate key `a` at line 1 column 10");
}

// Reading starts at offset 2, skips the spaces there and leaves alone what follows the value.
// `end` counts from the start of the whole text, not from the offset, so it can go to `substr` as
// it is.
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

// Rows sit on both sides of a limit: E0 9F BF would be U+07FF, which fits in two bytes, and E0 A0
// 80 is U+0800, the first that needs three. F4 8F BF BF is U+10FFFF, the last code point.
TEST(JsonReader, OverlongFormsAndBytesBeyondUnicodeAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"3 bytes, overlong zero", "\xE0\x80\x80", false},
      {"3 bytes, overlong U+07FF", "\xE0\x9F\xBF", false},
      {"3 bytes, first real", "\xE0\xA0\x80", true},
      {"4 bytes, overlong zero", "\xF0\x80\x80\x80", false},
      {"4 bytes, overlong U+FFFF", "\xF0\x8F\xBF\xBF", false},
      {"4 bytes, first real", "\xF0\x90\x80\x80", true},
      {"4 bytes, last real", "\xF4\x8F\xBF\xBF", true},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"lead F6", "\xF6\x80\x80\x80", false},
      {"lead F7", "\xF7\xBF\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"last before surrogates", "\xED\x9F\xBF", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
    auto parsed = parse("\"" + c.bytes + "\"");
    EXPECT_EQ(parsed.has_value(), c.valid) << c.what;
    if (c.valid && parsed) {
      EXPECT_EQ(parsed->string, c.bytes) << c.what;
    } else if (!c.valid && !parsed) {
      // Column 2 is the first byte of the sequence, right after the quote, whichever of its bytes
      // is at fault.
      EXPECT_EQ(parsed.error().display(), "invalid unicode code point at line 1 column 2") << c.what;
    }
  }
}

}  // namespace
}  // namespace quelto::json
