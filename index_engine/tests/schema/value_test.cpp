/*
 * Checks the binary form of a Value in both directions: values are serialized into byte vectors,
 * compared with hand-written bytes, and read back through a ByteCursor. A stored value starts with
 * a type code, and code 7 is followed by a second, extended code. Strings, facets and byte arrays
 * then carry a length before their contents, numbers and dates take eight bytes, and a JSON object
 * follows its code as bare text. Error tests compare both kind and message, so changing either one
 * breaks them. The remaining tests cover debug texts and typed accessors.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "index_engine/schema/value.h"

namespace korvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed write
// the test therefore goes on with whatever bytes were produced.
Bytes written(const Value& value) {
  Bytes out;
  EXPECT_TRUE(value.serialize_binary(out).has_value()) << value.debug();
  return out;
}

// Takes the head by value, so a case can pass a literal list of code bytes and get it back with
// the text appended.
Bytes with_text(Bytes head, std::string_view text) {
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

// The first two numbers of each token delimit its place in "A b": 0 to 1 covers "A", 2 to 3 covers
// "b".
PreTokenizedString pre_tokenized() { return {"A b", {Token{0, 1, 0, "a", 1}, Token{2, 3, 1, "b", 1}}}; }

// Pins the exact stored bytes, which a round trip alone would not notice changing. Lengths have
// the high bit set on their last byte, so 0x82 means 2 and 0x80 means 0. Numbers are
// little-endian. The double 1.0 has the bits 0x3FF0000000000000 and is stored with the sign bit
// flipped, hence the ending 0xF0, 0xBF. The facet "/a/b" loses its leading slash and separates its
// segments with a zero byte, which gives three bytes.
TEST(ValueTest, BinaryForms) {
  struct Case {
    Value value;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {Value::u64(1), {0x01, 1, 0, 0, 0, 0, 0, 0, 0}},
      {Value::i64(-2), {0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {Value::f64(1.0), {0x06, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
      {Value::str("ab"), {0x00, 0x82, 'a', 'b'}},
      {Value::str(""), {0x00, 0x80}},
      {Value::from_bytes(Bytes{0x00, 0xFF}), {0x04, 0x82, 0x00, 0xFF}},
      {Value::facet(*Facet::from_text("/a/b")), {0x03, 0x83, 'a', 0x00, 'b'}},
      {Value::date(DateTime::from_timestamp(0, 900'000'000)), {0x05, 0, 0, 0, 0, 0, 0, 0, 0}},
      {Value::date(DateTime::from_timestamp(-1)), {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {Value::json_object(JsonObject{{"a", 1}}), with_text({0x08}, R"({"a":1})")},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.value), c.bytes) << c.value.debug();
}

// Covers the extremes of each kind. The 300-byte array needs a length of more than one byte, since
// seven bits reach only 127, and the facet built with an explicit size of 5 keeps its embedded
// zero byte.
TEST(ValueTest, EveryKindReadsBack) {
  JsonObject object = JsonObject::object();
  object["z"] = JsonObject::array({1, "two", nullptr, true});
  object["a"] = JsonObject{{"nested", -1.5}};
  const std::vector<Value> values = {
      Value::str("h\u00e9llo"),
      Value::pre_tok_str(pre_tokenized()),
      Value::u64(std::numeric_limits<uint64_t>::max()),
      Value::i64(std::numeric_limits<int64_t>::min()),
      Value::f64(-1e-300),
      Value::f64(std::numeric_limits<double>::infinity()),
      Value::date(DateTime::from_timestamp(-62135596800)),
      Value::facet(Facet::root()),
      Value::facet(Facet::from_encoded(std::string("x/y\0z", 5))),
      Value::from_bytes(Bytes(300, 7)),
      Value::json_object(object),
      Value::json_object(JsonObject::object()),
  };
  for (const Value& value : values) {
    const Bytes bytes = written(value);
    ByteCursor cursor(bytes);
    auto read = Value::deserialize_binary(cursor);
    ASSERT_TRUE(read) << value.debug() << ": " << read.error().message();
    EXPECT_EQ(*read, value);
    // Reading must consume exactly what was written; leftover bytes would be taken for the start
    // of the next value.
    EXPECT_TRUE(cursor.empty()) << value.debug();
  }
}

// Compares bit patterns because 0.0 == -0.0 holds, so an ordinary comparison would miss a lost
// sign.
TEST(ValueTest, FloatsKeepTheirBits) {
  for (double d : {1.0, -0.0, 0.0, -2.5}) {
    const Bytes bytes = written(Value::f64(d));
    ByteCursor cursor(bytes);
    auto read = Value::deserialize_binary(cursor);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::bit_cast<uint64_t>(*read->as_f64()), std::bit_cast<uint64_t>(d)) << d;
  }
}

// The 900 milliseconds are dropped on writing, so the date read back equals second 0 and differs
// from the one passed in.
TEST(ValueTest, DatesKeepWholeSecondsOnly) {
  const Bytes bytes = written(Value::date(DateTime::from_timestamp(0, 900'000'000)));
  ByteCursor cursor(bytes);
  auto read = Value::deserialize_binary(cursor);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->as_date(), DateTime::from_timestamp(0));
  EXPECT_EQ(read->debug(), "Date(1970-01-01T00:00:00Z)");
}

// Each input breaks at a different step: the type code, the extended code, the length or the
// contents. For example, 0x04, 0x85, 1, 2 announces five bytes and holds two, which is an
// unexpected end, while a code without a type is invalid data.
TEST(ValueTest, ReadingErrors) {
  struct Case {
    std::string label;
    Bytes input;
    IoErrorKind kind;
    std::string message;
  };
  const std::string eof = "failed to fill whole buffer";
  const std::vector<Case> cases = {
      {"empty", {}, IoErrorKind::UnexpectedEof, eof},
      {"unknown code", {0x09}, IoErrorKind::InvalidData, "No field type is associated with code 9"},
      {"unknown extended code", {0x07, 0x01}, IoErrorKind::InvalidData,
       "No extened field type is associated with code 1"},
      {"extended code missing", {0x07}, IoErrorKind::UnexpectedEof, eof},
      {"short u64", {0x01, 0x00, 0x00}, IoErrorKind::UnexpectedEof, eof},
      {"short f64", {0x06, 1, 2, 3, 4, 5, 6, 7}, IoErrorKind::UnexpectedEof, eof},
      {"short bytes", {0x04, 0x85, 1, 2}, IoErrorKind::UnexpectedEof, eof},
      {"text not UTF-8", {0x00, 0x81, 0xFF}, IoErrorKind::InvalidData, "stream did not contain valid UTF-8"},
      {"pre-tokenized not JSON", with_text({0x07, 0x00, 0x83}, "abc"), IoErrorKind::Other,
       "Failed to parse string data as Value::PreTokStr(_)."},
      {"pre-tokenized with trailing value", with_text({0x07, 0x00, 0x9D}, R"({"text":"","tokens":[]} {})"),
       IoErrorKind::Other, "Failed to parse string data as Value::PreTokStr(_)."},
      {"JSON not an object", with_text({0x08}, "[1]"), IoErrorKind::InvalidData,
       "invalid type: sequence, expected a map at line 1 column 3"},
      {"JSON cut short", with_text({0x08}, R"({"a":)"), IoErrorKind::UnexpectedEof,
       "EOF while parsing a value at line 1 column 5"},
  };
  for (const Case& c : cases) {
    ByteCursor cursor(c.input);
    auto read = Value::deserialize_binary(cursor);
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.error().kind(), c.kind) << c.label;
    EXPECT_EQ(read.error().message(), c.message) << c.label;
  }
}

TEST(ValueTest, JsonObjectsNestAtMost127Levels) {
  // The outer object counts as one level, so levels - 1 arrays go inside it: nested(2) gives
  // {"a":[1]}. The argument must be at least 1, because a negative count would turn into a huge
  // size_t.
  auto nested = [](int levels) {
    std::string text = "{\"a\":" + std::string(static_cast<size_t>(levels - 1), '[') + "1" +
                       std::string(static_cast<size_t>(levels - 1), ']') + "}";
    return with_text({0x08}, text);
  };
  // One object around 126 arrays is the deepest text accepted; one more array is refused as
  // invalid data.
  const Bytes deepest = nested(127);
  ByteCursor ok(deepest);
  EXPECT_TRUE(Value::deserialize_binary(ok));
  const Bytes too_deep = nested(128);
  ByteCursor fails(too_deep);
  auto read = Value::deserialize_binary(fails);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), IoErrorKind::InvalidData);
}

TEST(ValueTest, PreTokenizedTextsAreStoredAsJson) {
  const Bytes bytes = written(Value::pre_tok_str(pre_tokenized()));
  // Stops the test before the indexing and the subspan below could run past a shorter result.
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes[0], 0x07);
  EXPECT_EQ(bytes[1], 0x00);
  ByteCursor cursor = ByteCursor(bytes).subspan(2);
  auto text = deserialize_string_binary(cursor);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, pre_tokenized().to_json_text());
}

// Writing applies the same UTF-8 rule as reading. The byte 0xFF never occurs in UTF-8, and 0xC3
// opens a two-byte sequence that never ends. In the last case the text is valid and only the token
// is bad.
TEST(ValueTest, TextThatCouldNotBeReadBackIsNotWritten) {
  struct Case {
    Value value;
    IoErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Value::str("a\xff"), IoErrorKind::InvalidData, "stream did not contain valid UTF-8"},
      {Value::facet(Facet::from_encoded("\xc3")), IoErrorKind::InvalidData, "stream did not contain valid UTF-8"},
      {Value::pre_tok_str({"ok", {Token{0, 1, 0, "\xff", 1}}}), IoErrorKind::Other,
       "Failed to dump Value::PreTokStr(_) to json."},
  };
  for (const Case& c : cases) {
    // The byte already present shows that a failed write leaves the output as it was, without even
    // a type code added.
    Bytes out = {0xAA};
    auto result = c.value.serialize_binary(out);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(out, Bytes{0xAA});
  }
}

TEST(ValueTest, DebugTexts) {
  struct Case {
    Value value;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {Value::str("a\"b"), "Str(\"a\\\"b\")"},
      {Value::u64(5), "U64(5)"},
      {Value::i64(-5), "I64(-5)"},
      {Value::f64(2.0), "F64(2.0)"},
      {Value::date(DateTime::from_timestamp(1614834367)), "Date(2021-03-04T05:06:07Z)"},
      {Value::facet(*Facet::from_text("/a/b")), "Facet(Facet(/a/b))"},
      {Value::from_bytes(Bytes{0, 255}), "Bytes([0, 255])"},
      {Value::json_object(JsonObject{{"k", "v"}, {"n", 1}}), "JsonObject({\"k\": \"v\", \"n\": 1})"},
      {Value::pre_tok_str({"x", {}}), "PreTokStr(PreTokenizedString { text: \"x\", tokens: [] })"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.debug(), c.debug);
}

TEST(ValueTest, Accessors) {
  const Value text = Value::str("t");
  EXPECT_EQ(text.kind(), ValueKind::Str);
  ASSERT_NE(text.as_text(), nullptr);
  EXPECT_EQ(*text.as_text(), "t");
  EXPECT_EQ(text.as_u64(), std::nullopt);
  EXPECT_EQ(text.as_bytes(), nullptr);
  EXPECT_EQ(Value::i64(3).as_i64(), 3);
  // Accessors don't convert between kinds: 3 would fit an unsigned integer, but the value was made
  // as a signed one.
  EXPECT_EQ(Value::i64(3).as_u64(), std::nullopt);
  EXPECT_EQ(Value::from_bytes(Bytes{1}).kind(), ValueKind::Bytes);
  EXPECT_EQ(Value::json_object(JsonObject::object()).kind(), ValueKind::JsonObject);
}

}  // namespace
}  // namespace korvane
