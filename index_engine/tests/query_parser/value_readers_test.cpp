// The readers of typed query values: each form they take and each they
// refuse, with its reason.
#include "index_engine/query_parser/value_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "index_engine/query_parser/field_path.h"

namespace korvane {
namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A minus is refused as an invalid digit even in "-0", and a lone "+" is too, so kIntegerEmpty is
// left for the empty text. Leading zeros do not count towards overflow.
TEST(ValueReadersTest, UnsignedIntegers) {
  const std::vector<std::pair<std::string, uint64_t>> accepted = {
      {"0", 0}, {"+7", 7}, {"007", 7}, {"18446744073709551615", kU64Max}, {"+18446744073709551615", kU64Max}};
  // Comparing the whole result with a plain value also fails when the reader gave an error, so no
  // separate check is needed.
  for (const auto& [text, value] : accepted) EXPECT_EQ(read_u64(text), value) << text;
  const std::vector<std::pair<std::string, std::string_view>> refused = {
      {"", kIntegerEmpty},
      {"+", kIntegerInvalidDigit},
      {"-1", kIntegerInvalidDigit},
      {"-0", kIntegerInvalidDigit},
      {" 1", kIntegerInvalidDigit},
      {"1 ", kIntegerInvalidDigit},
      {"1.0", kIntegerInvalidDigit},
      {"1e3", kIntegerInvalidDigit},
      {"++1", kIntegerInvalidDigit},
      {"0x10", kIntegerInvalidDigit},
      {"18446744073709551616", kIntegerTooLarge},
      {"99999999999999999999999", kIntegerTooLarge},
  };
  for (const auto& [text, reason] : refused) EXPECT_EQ(read_u64(text), std::unexpected(std::string(reason))) << text;
}

// The sign decides between too large and too small. The lowest value has a magnitude of
// 9223372036854775808, one above kI64Max, so a reader that formed the positive number first and
// then negated it would wrongly refuse it.
TEST(ValueReadersTest, SignedIntegers) {
  const std::vector<std::pair<std::string, int64_t>> accepted = {
      {"0", 0},   {"-0", 0}, {"+5", 5}, {"-7", -7}, {"9223372036854775807", kI64Max}, {"-9223372036854775808", kI64Min},
  };
  for (const auto& [text, value] : accepted) EXPECT_EQ(read_i64(text), value) << text;
  const std::vector<std::pair<std::string, std::string_view>> refused = {
      {"", kIntegerEmpty},
      {"-", kIntegerInvalidDigit},
      {"+-1", kIntegerInvalidDigit},
      {"--1", kIntegerInvalidDigit},
      {"1-", kIntegerInvalidDigit},
      {"5a", kIntegerInvalidDigit},
      {"-9a", kIntegerInvalidDigit},
      {"9223372036854775808", kIntegerTooLarge},
      {"-9223372036854775809", kIntegerTooSmall},
      {"-99999999999999999999999", kIntegerTooSmall},
  };
  for (const auto& [text, reason] : refused) EXPECT_EQ(read_i64(text), std::unexpected(std::string(reason))) << text;
}

// Numbers out of range are accepted: 1e400 becomes infinity and 1e-400 becomes zero. A zero with a
// huge exponent must stay zero, so the digits matter before the exponent does.
TEST(ValueReadersTest, FloatingPointNumbers) {
  const std::vector<std::pair<std::string, double>> accepted = {
      {"0", 0.0},          {"1.5", 1.5},       {"+1.5", 1.5},         {"-2.25", -2.25},    {"1e3", 1000.0},
      {"1E+3", 1000.0},    {"2.5e-1", 0.25},   {".5", 0.5},           {"5.", 5.0},         {"0.1", 0.1},
      {"inf", kInf},       {"-INF", -kInf},    {"+Infinity", kInf},   {"1e400", kInf},     {"-1e400", -kInf},
      {"1e-400", 0.0},     {"4.9e-324", 4.9e-324}, {"1e-310", 1e-310}, {"0.000e999999999999999999", 0.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& [text, value] : accepted) EXPECT_EQ(read_f64(text), value) << text;
  // Equality cannot check these three: -0.0 equals 0.0, and a NaN does not equal even itself.
  EXPECT_TRUE(std::signbit(*read_f64("-0")));
  EXPECT_TRUE(std::isnan(*read_f64("NaN")));
  EXPECT_TRUE(std::isnan(*read_f64("-nan")));

  EXPECT_EQ(read_f64(""), std::unexpected(std::string(kFloatEmpty)));
  // Several of these are forms that strtod would take in whole or in part, such as "0x1p3",
  // "nan(1)", a leading space or the "1" of "1f". The reader must use the complete text and accept
  // decimal notation only.
  for (const char* text : {"+", "-", ".", "e5", "1e", "1e+", "1.5.", "1,5", " 1", "1 ", "0x1p3", "nan(1)", "infinit",
                           "infinityy", "in", "1f", "--1", "+-1", "1..5", "1e5.5"}) {
    EXPECT_EQ(read_f64(text), std::unexpected(std::string(kFloatInvalid))) << text;
  }
}

TEST(ValueReadersTest, DatesBytesAndFacets) {
  const auto utc = read_date("2021-01-01T00:00:00Z");
  // Stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->timestamp(), 1609459200);
  // The offset is subtracted: 02:00 at +02:00 is midnight UTC, and 21:30 at -02:30 is 24:00, the
  // start of the next day.
  EXPECT_EQ(read_date("2021-01-01T02:00:00+02:00")->timestamp(), 1609459200);
  EXPECT_EQ(read_date("2020-12-31T21:30:00-02:30")->timestamp(), 1609459200);
  // The fraction is cut off and not rounded, so .999 stays in the same second.
  EXPECT_EQ(read_date("2021-01-01T00:00:00.999Z")->timestamp(), 1609459200);
  for (const char* text : {"", "2021-01-01", "2021-01-01T00:00:00", "2021-01-01 00:00:00Z", "2021-01-01T00:00:00Z ",
                           "21-01-01T00:00:00Z", "2021-13-01T00:00:00Z", "2021-01-01T00:00:00+0200"}) {
    EXPECT_FALSE(read_date(text)) << text;
  }

  EXPECT_EQ(read_bytes(""), std::vector<uint8_t>{});
  EXPECT_EQ(read_bytes("AQI="), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(read_bytes("+/8="), (std::vector<uint8_t>{0xfb, 0xff}));
  EXPECT_EQ(read_bytes("AA=="), (std::vector<uint8_t>{0}));
  // Covers missing padding, the URL-safe alphabet, data after padding and a leading space. "AB=="
  // has the right length, but the unused low bits of its B are not zero.
  for (const char* text : {"AQI", "AQ", "-_8=", "A===", "AQI=AQI=", "AB==", " AQI="}) {
    EXPECT_FALSE(read_bytes(text)) << text;
  }

  EXPECT_EQ(read_facet("/a/b")->to_string(), "/a/b");
  // The backslash before the inner slash survives reading and writing back.
  EXPECT_EQ(read_facet("/a\\/b")->to_string(), "/a\\/b");
  EXPECT_EQ(read_facet("a"), std::unexpected(std::string("Failed to parse the facet string: 'a'")));
  EXPECT_FALSE(read_facet(""));
}

TEST(FieldPathTest, SplitsAtTheLongestFieldPrefix) {
  // The two sets differ only in "a.b", so the same path "a.b.c" splits into "a.b" and "c" with the
  // first and into "a" and "b.c" with the second.
  const FieldNames a_and_ab{"a", "a.b", "x"};
  const FieldNames a_only{"a", "x"};
  // A field must match from the start of the path and end at a dot or at the end, so "zz.a.b"
  // finds nothing and comes back whole with an empty field. Only the one separating dot is
  // removed, which leaves ".b" from "a..b".
  const std::vector<std::tuple<const FieldNames*, std::string, FieldPath>> cases = {
      {&a_and_ab, "a.b.c", {"a.b", "c"}},
      {&a_only, "a.b.c", {"a", "b.c"}},
      {&a_and_ab, "a.b", {"a.b", ""}},
      {&a_only, "a.b", {"a", "b"}},
      {&a_only, "a", {"a", ""}},
      {&a_only, "a.", {"a", ""}},
      {&a_only, "a..b", {"a", ".b"}},
      {&a_only, "", {"", ""}},
      {&a_only, "zz", {"", "zz"}},
      {&a_only, "zz.a.b", {"", "zz.a.b"}},
      {&a_only, ".a", {"", ".a"}},
      {&a_and_ab, "x.a.b", {"x", "a.b"}},
  };
  for (const auto& [names, path, split] : cases) EXPECT_EQ(split_field_path(*names, path), split) << path;
}

}  // namespace
}  // namespace korvane
