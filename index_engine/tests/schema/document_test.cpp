/*
 * Exercises documents as ordered lists of field and value pairs: their binary form, reading it
 * back through a cursor, filtering by the schema, and changing a value in place. Writing appends
 * to the caller's buffer and leaves it as it was on failure, while reading moves the cursor past
 * what it has consumed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/schema/document.h"

namespace korvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes serialized(const Document& doc) {
  Bytes out;
  EXPECT_TRUE(doc.serialize(out).has_value());
  return out;
}

TEST(DocumentTest, BinaryForm) {
  Document doc;
  doc.add(Field(2), Value::from_bytes(Bytes{0x00, 0xFF}));
  // The count 1 is 0x81: seven bits per byte, with the top bit marking the last one. Then come the
  // field id 2 as four little-endian bytes, one byte for the kind of value, the length 2 as 0x82
  // and the two bytes themselves.
  EXPECT_EQ(serialized(doc), (Bytes{0x81, 0x02, 0x00, 0x00, 0x00, 0x04, 0x82, 0x00, 0xFF}));
  EXPECT_EQ(serialized(Document()), Bytes{0x80});
}

TEST(DocumentTest, JsonObjectFollowedByAnotherFieldValue) {
  Document doc;
  // The brace inside the string and the values after the object check that reading stops exactly
  // where the object ends.
  doc.add(Field(0), Value::json_object(JsonObject{{"a", JsonObject{{"b", "}"}}}}));
  doc.add(Field(1), Value::u64(7));
  doc.add(Field(0), Value::str("last"));
  const Bytes bytes = serialized(doc);
  ByteCursor cursor(bytes);
  auto read = Document::deserialize(cursor);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, doc);
  EXPECT_TRUE(cursor.empty());

  // The field values alone, after the caller has read the count.
  ByteCursor values(bytes);
  ASSERT_EQ(read_vint_u64(values), 3u);
  // Two of the three values are asked for, so the given number decides how many are read, not the
  // stored count.
  auto field_values = Document::deserialize_field_values(values, 2);
  ASSERT_TRUE(field_values);
  ASSERT_EQ(field_values->size(), 2u);
  EXPECT_EQ((*field_values)[1], (FieldValue{Field(1), Value::u64(7)}));
}

TEST(DocumentTest, TruncatedInputFails) {
  Document doc;
  doc.add(Field(1), Value::str("abc"));
  doc.add(Field(2), Value::i64(-3));
  const Bytes bytes = serialized(doc);
  // Every proper prefix must fail, from the empty one up to the one lacking just the last byte.
  for (size_t len = 0; len < bytes.size(); ++len) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(len));
    ByteCursor cursor(cut);
    auto read = Document::deserialize(cursor);
    EXPECT_FALSE(read) << len;
  }
  // One value is announced, but its four-byte field id has only three bytes. The failed read still
  // uses them up, so the cursor ends empty.
  const Bytes three_bytes = {0x81, 0x01, 0x00, 0x00};
  ByteCursor cursor(three_bytes);
  auto read = Document::deserialize(cursor);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "failed to fill whole buffer");
  EXPECT_TRUE(cursor.empty());
}

TEST(DocumentTest, HugeCountDoesNotReserveMemory) {
  // Nine groups of seven set bits make the count 2^63 - 1. Reserving room for that many values up
  // front would fail before the missing input could be reported.
  const Bytes bytes = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF};
  ByteCursor cursor(bytes);
  auto read = Document::deserialize(cursor);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), IoErrorKind::UnexpectedEof);
}

TEST(DocumentTest, GetFirst) {
  Document doc;
  doc.add(Field(1), Value::u64(10));
  doc.add(Field(0), Value::u64(0));
  doc.add(Field(1), Value::u64(11));
  ASSERT_NE(doc.get_first(Field(1)), nullptr);
  // Values keep the order they were added in, so field 1 gives 10 and not 11.
  EXPECT_EQ(doc.get_first(Field(1))->as_u64(), 10u);
  EXPECT_EQ(doc.get_first(Field(2)), nullptr);
}

TEST(DocumentTest, RetainStoredKeepsOrderAndFlattensPreTokenizedText) {
  SchemaBuilder builder;
  // This field is stored without being indexed; a default TextOptions is not stored.
  const Field stored = builder.add_text_field("stored", TextOptions{std::nullopt, true});
  const Field dropped = builder.add_text_field("dropped", TextOptions{});
  const Field facet = builder.add_field(FieldEntry("facet", FieldType::facet(FacetOptions{true})));
  const Schema schema = std::move(builder).build();

  Document doc;
  // Only the text of a pre-tokenized value survives; its tokens are given up.
  doc.add(stored, Value::pre_tok_str(PreTokenizedString{"Hello there", {Token{0, 5, 0, "hello", 1}}}));
  doc.add(dropped, Value::str("gone"));
  doc.add(facet, Value::facet(*Facet::from_text("/a")));
  doc.add(stored, Value::str("second"));
  doc.retain_stored(schema);

  Document expected;
  expected.add(stored, Value::str("Hello there"));
  expected.add(facet, Value::facet(*Facet::from_text("/a")));
  expected.add(stored, Value::str("second"));
  EXPECT_EQ(doc, expected);

  // What the store reads back holds no pre-tokenized value.
  const Bytes bytes = serialized(doc);
  ByteCursor cursor(bytes);
  auto read = Document::deserialize(cursor);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, expected);
}

// The stored form is written from the document as it is: the same bytes as
// the document `retain_stored` leaves, the document itself unchanged, and a
// stored text that is not UTF-8 still refused with nothing written.
TEST(DocumentTest, StoredFormEqualsThatOfTheRetainedDocumentAndChangesNothing) {
  SchemaBuilder builder;
  const Field stored = builder.add_text_field("stored", TextOptions{std::nullopt, true});
  const Field dropped = builder.add_text_field("dropped", TextOptions{});
  const Field blob = builder.add_field(FieldEntry::new_bytes("blob", BytesOptions{.stored = true}));
  const Schema schema = std::move(builder).build();

  Document doc;
  // Text that is not UTF-8 does not make the write fail here, because its field is not stored.
  doc.add(dropped, Value::str("gone \xff"));
  doc.add(stored, Value::pre_tok_str(PreTokenizedString{"Hello there", {Token{0, 5, 0, "hello", 1}}}));
  doc.add(blob, Value::from_bytes(Bytes{0x00, 0xFF}));
  doc.add(dropped, Value::u64(3));
  doc.add(stored, Value::str("second"));
  const Document before = doc;
  Bytes out = {0x11};
  ASSERT_TRUE(doc.serialize_stored(schema, out));
  EXPECT_EQ(doc, before);
  Document retained = doc;
  retained.retain_stored(schema);
  Bytes expected = {0x11};
  ASSERT_TRUE(retained.serialize(expected));
  EXPECT_EQ(out, expected);

  Document bad;
  bad.add(dropped, Value::str("fine"));
  bad.add(stored, Value::str("bad \xff"));
  Bytes untouched = {0x22};
  auto refused = bad.serialize_stored(schema, untouched);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(untouched, Bytes{0x22});
}

// A value made a text or byte string in place keeps its storage when it is
// one already, and becomes one from any other kind.
TEST(DocumentTest, ValuesRefilledInPlace) {
  // A hundred characters are too long for a string's inline buffer, so the text lies on the heap
  // and a kept address means that no new block was allocated.
  Value text = Value::str(std::string(100, 'a'));
  const char* storage = text.as_text()->data();
  text.make_text().assign("short");
  EXPECT_EQ(text, Value::str("short"));
  EXPECT_EQ(text.as_text()->data(), storage);
  Value bytes = Value::u64(7);
  bytes.make_bytes().assign({1, 2});
  EXPECT_EQ(bytes, Value::from_bytes(Bytes{1, 2}));
  bytes.make_text() = "now text";
  EXPECT_EQ(bytes, Value::str("now text"));
}

TEST(DocumentTest, FailedWriteLeavesTheBufferAsItWas) {
  Document doc;
  // The first value is sound, so the bad one is met only after good data; neither the count nor
  // the first value may remain in the buffer.
  doc.add(Field(0), Value::u64(1));
  doc.add(Field(1), Value::str("bad \xff"));
  Bytes out = {0x11, 0x22};
  auto result = doc.serialize(out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(out, (Bytes{0x11, 0x22}));
}

}  // namespace
}  // namespace korvane
