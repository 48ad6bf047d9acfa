/*
 * Follows documents through FastFieldsWriter into a fast-field file and back out through
 * FastFieldReaders. The writer keeps one column for each fast field; add_document gives each of
 * them an entry for the new document, while facet term ids are added separately with add_val,
 * after the document they belong to. write_fast_file may also take a map from term ids to ordinals
 * and a new document order, both applied while writing. Numbers are compared in their uint64_t
 * forms, the shape in which the columns store them.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "index_engine/fastfield/fast_value.h"
#include "index_engine/schema/term.h"
#include "index_engine/tests/fastfield/fast_field_fixture.h"

namespace korvane {
namespace {

using testing::column_values;
using testing::numeric_field;
using testing::open_fast_file;
using testing::write_fast_file;

// These follow the add_field order in make_schema; a field inserted there shifts the numbers after
// it.
constexpr Field kTitle(0), kSize(1), kDelta(2), kWhen(3), kScores(4), kTags(5), kBlob(6), kPlain(7), kRaw(8);

Schema make_schema() {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("title", TextOptions{}));
  builder.add_field(numeric_field("size", FieldTypeTag::U64, Cardinality::SingleValue));
  builder.add_field(numeric_field("delta", FieldTypeTag::I64, Cardinality::SingleValue));
  builder.add_field(numeric_field("when", FieldTypeTag::Date, Cardinality::SingleValue));
  builder.add_field(numeric_field("scores", FieldTypeTag::F64, Cardinality::MultiValues));
  builder.add_field(FieldEntry("tags", FieldType::facet(FacetOptions{})));
  builder.add_field(FieldEntry::new_bytes("blob", BytesOptions{false, false, true, false}));
  builder.add_field(numeric_field("plain", FieldTypeTag::U64, std::nullopt));
  builder.add_field(FieldEntry::new_bytes("raw", BytesOptions{true, false, false, true}));
  return std::move(builder).build();
}

Value date_at(int64_t seconds, uint32_t nanos = 0) { return Value::date(DateTime::from_timestamp(seconds, nanos)); }

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

using Stats = std::tuple<uint64_t, uint64_t, uint64_t>;

// The tuple gives the stats an equality that the test macros can use. The pointer must not be
// null, so pass a field that has a single-valued column.
Stats stats_of(const SingleValueFastFieldWriter* column) {
  const ColumnStats stats = column->stats();
  return {stats.min_value, stats.max_value, stats.value_count};
}

TEST(FastFieldsWriterTest, EachFastFieldGetsItsKindOfColumn) {
  FastFieldsWriter writer = FastFieldsWriter::from_schema(make_schema());
  struct Case {
    Field field;
    bool single;
    bool multi;
    bool bytes;
  };
  // `raw` is a bytes field without the fast flag and `plain` a number without a cardinality, so
  // like the text field they get no writer and each getter returns null.
  const std::vector<Case> cases = {
      {kTitle, false, false, false}, {kSize, true, false, false},  {kDelta, true, false, false},
      {kWhen, true, false, false},   {kScores, false, true, false}, {kTags, false, true, false},
      {kBlob, false, false, true},   {kPlain, false, false, false}, {kRaw, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writer.get_field_writer(c.field) != nullptr, c.single) << c.field.debug();
    EXPECT_EQ(writer.get_multivalue_writer_mut(c.field) != nullptr, c.multi) << c.field.debug();
    EXPECT_EQ(writer.get_bytes_writer(c.field) != nullptr, c.bytes) << c.field.debug();
  }
  // Both fields use the same kind of writer; the facet flag tells apart values that are term ids,
  // still to be turned into ordinals, from values stored as they are.
  EXPECT_TRUE(writer.get_multivalue_writer_mut(kTags)->is_facet());
  EXPECT_FALSE(writer.get_multivalue_writer_mut(kScores)->is_facet());
}

// A missing value records the form of zero of the field's type; of two
// values only the first counts; dates are whole seconds rounded down.
TEST(FastFieldsWriterTest, SingleValuedColumnsRoundTrip) {
  const Schema schema = make_schema();
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  writer.add_document(Document({{kSize, Value::u64(5)}, {kSize, Value::u64(9)}, {kDelta, Value::i64(-1)},
                                {kDelta, Value::i64(-50)}, {kWhen, date_at(-2, 500'000'000)}}));
  // This document has no fast value, yet each single-valued column gets an entry for it; otherwise
  // the next document's values would move to position 1.
  writer.add_document(Document({{kTitle, Value::str("nothing fast")}}));
  // The fields come in another order than in the schema, which must not affect the column a value
  // lands in.
  writer.add_document(Document({{kWhen, date_at(10)}, {kDelta, Value::i64(1)}, {kSize, Value::u64(7)}}));

  const SingleValueFastFieldWriter* delta = writer.get_field_writer(kDelta);
  // The repeated -50 in the first document is not recorded, so it must not lower the minimum
  // either.
  EXPECT_EQ(delta->stats().min_value, i64_to_u64(-1));
  EXPECT_EQ(delta->stats().max_value, i64_to_u64(1));

  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer));
  struct Case {
    Field field;
    std::vector<uint64_t> forms;
  };
  // The date 1.5 seconds before the epoch is stored as second -2, not as -1.
  const std::vector<Case> cases = {
      {kSize, {5, 0, 7}},
      {kDelta, {i64_to_u64(-1), kSignedZeroForm, i64_to_u64(1)}},
      {kWhen, {i64_to_u64(-2), kSignedZeroForm, i64_to_u64(10)}},
  };
  for (const Case& c : cases) {
    const auto column = readers.typed_reader(c.field);
    ASSERT_TRUE(column.has_value()) << c.field.debug();
    // The column may report more positions than documents, because packed values are rounded up to
    // whole bytes, so the count is a lower bound and three values are read explicitly.
    ASSERT_GE(column->num_vals(), 3u);
    EXPECT_EQ(column_values(*column, 3), c.forms) << c.field.debug();
  }
  EXPECT_EQ(u64_to_date(readers.typed_reader(kWhen)->get_val(0)).timestamp(), -2);
}

TEST(FastFieldsWriterTest, ColumnsWithoutValues) {
  const Schema schema = make_schema();
  FastFieldsWriter untouched = FastFieldsWriter::from_schema(schema);
  // With no documents at all the bounds are plain 0, even for a signed field, whose zero would
  // otherwise be kSignedZeroForm.
  EXPECT_EQ(stats_of(untouched.get_field_writer(kDelta)), Stats(0, 0, 0));
  const FastFieldReaders no_docs = open_fast_file(schema, write_fast_file(untouched));
  EXPECT_EQ(no_docs.typed_reader(kDelta)->max_value(), 0u);
  // A multi-valued field gets both of its columns even when there is nothing to put in them.
  EXPECT_TRUE(no_docs.multi_values(kScores).has_value());

  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  for (int i = 0; i < 4; ++i) writer.add_document(Document());
  EXPECT_EQ(stats_of(writer.get_field_writer(kSize)), Stats(0, 0, 4));
  // Each empty document recorded the signed zero, so minimum and maximum are both kSignedZeroForm
  // and the span is 0.
  EXPECT_EQ(stats_of(writer.get_field_writer(kDelta)), Stats(kSignedZeroForm, kSignedZeroForm, 4));

  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer));
  EXPECT_EQ(column_values(*readers.typed_reader(kSize), 4), std::vector<uint64_t>(4, 0));
  EXPECT_EQ(column_values(*readers.typed_reader(kDelta), 4), std::vector<uint64_t>(4, kSignedZeroForm));

  // An empty multi-valued column: offsets all 0, values with bounds (0, 0).
  const auto scores = readers.multi_values(kScores);
  ASSERT_TRUE(scores.has_value());
  // Offsets number one more than the documents, so that document d can read entries d and d + 1:
  // four documents give five.
  EXPECT_EQ(column_values(scores->offsets(), 5), std::vector<uint64_t>(5, 0));
  EXPECT_EQ(scores->values().min_value(), 0u);
  EXPECT_EQ(scores->values().max_value(), 0u);
  EXPECT_EQ(scores->total_num_vals(), 0u);
  for (uint32_t doc = 0; doc < 4; ++doc) EXPECT_EQ(scores->value_count(doc), 0u);
}

// 128 values fill one packed block; the 129th waits unpacked. Both read the
// same, in memory and once written.
TEST(FastFieldsWriterTest, PackedBlockAndPendingValue) {
  const Schema schema = make_schema();
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  std::vector<uint64_t> expected;
  for (uint64_t i = 0; i < 129; ++i) {
    expected.push_back(1000 + 3 * i);
    writer.add_document(Document({{kSize, Value::u64(expected.back())}}));
  }
  const SingleValueFastFieldWriter* size = writer.get_field_writer(kSize);
  EXPECT_EQ(size->vals().blocks().size(), 1u);
  // Position 5 lies in the packed block and gives 1000 + 3 * 5 = 1015. Position 128 is the pending
  // value, 1000 + 3 * 128 = 1384. Without a mapping, positions are documents in the order added.
  EXPECT_EQ(size->remapped_fast_value_at(std::nullopt, 5), 1015u);
  EXPECT_EQ(size->remapped_fast_value_at(std::nullopt, 128), 1384u);

  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer));
  EXPECT_EQ(column_values(*readers.typed_reader(kSize), 129), expected);
}

TEST(FastFieldsWriterTest, MultiValuedAndFacetColumns) {
  const Schema schema = make_schema();
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  MultiValuedFastFieldWriter* tags = writer.get_multivalue_writer_mut(kTags);
  // The text value between the two scores is passed over, and the scores keep their order.
  writer.add_document(Document({{kScores, Value::f64(2.5)}, {kTitle, Value::str("x")}, {kScores, Value::f64(-1.0)}}));
  // add_val appends to the document added last, so these two ids belong to document 0. Calling it
  // before add_document would give them to the wrong document.
  tags->add_val(0);
  tags->add_val(2);
  writer.add_document(Document());
  writer.add_document(Document({{kScores, Value::f64(7.0)}}));
  tags->add_val(1);

  // Term ids 0, 1, 2 have ordinals 2, 0, 1 in the facet dictionary.
  const TermOrdinalsByField term_ords = {{kTags, {{0, 2}, {1, 0}, {2, 1}}}};
  // The map is applied during writing, because ordinals depend on the finished dictionary while
  // add_val took ids.
  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer, term_ords));

  const auto scores = readers.multi_values(kScores);
  ASSERT_TRUE(scores.has_value());
  // The offsets are 0, 2, 2, 3: document 1 has no scores, so its range is empty and starts where
  // document 0 ends.
  EXPECT_EQ(scores->range(0), (ValueRange{0, 2}));
  EXPECT_EQ(scores->range(1), (ValueRange{2, 2}));
  EXPECT_EQ(scores->range(2), (ValueRange{2, 3}));
  // Filled with more entries than any document has, so the test notices if values_of_doc appends
  // or leaves old entries behind.
  std::vector<uint64_t> values = {99, 99, 99, 99};
  ASSERT_TRUE(scores->values_of_doc(0, values));
  // Scores stay in the order added, 2.5 before -1.0; sorting is for facets.
  EXPECT_EQ(values, (std::vector<uint64_t>{f64_to_u64(2.5), f64_to_u64(-1.0)}));
  ASSERT_TRUE(scores->values_of_doc(1, values));
  EXPECT_TRUE(values.empty());

  const auto facets = readers.multi_values(kTags);
  ASSERT_TRUE(facets.has_value());
  ASSERT_TRUE(facets->values_of_doc(0, values));
  EXPECT_EQ(values, (std::vector<uint64_t>{1, 2}));  // ordinals sorted, not in the order added
  ASSERT_TRUE(facets->values_of_doc(2, values));
  EXPECT_EQ(values, (std::vector<uint64_t>{0}));
  // The largest ordinal stored is 2, but the upper bound is taken from the three mapped terms.
  EXPECT_EQ(facets->values().max_value(), 3u);  // bounded by the number of terms
}

TEST(FastFieldsWriterTest, BytesColumnKeepsTheFirstBytesValue) {
  const Schema schema = make_schema();
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  writer.add_document(Document({{kBlob, Value::from_bytes(bytes({1, 2}))}, {kBlob, Value::from_bytes(bytes({3}))}}));
  // The text value does not count as this document's first value: it is skipped and {9} is kept.
  writer.add_document(Document({{kBlob, Value::str("text")}, {kBlob, Value::from_bytes(bytes({9}))}}));
  writer.add_document(Document());
  // An empty bytes value is recorded as zero bytes, and the value for `raw` goes nowhere because
  // that field has no column.
  writer.add_document(Document({{kBlob, Value::from_bytes(bytes({}))}, {kRaw, Value::from_bytes(bytes({7}))}}));

  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer));
  const auto blob = readers.bytes(kBlob);
  ASSERT_TRUE(blob.has_value());
  // Document 2 had no value and document 3 an empty one; both read back as an empty range, so the
  // column cannot tell them apart.
  const std::vector<std::vector<uint8_t>> expected = {{1, 2}, {9}, {}, {}};
  for (uint32_t doc = 0; doc < expected.size(); ++doc) {
    const auto got = blob->get_bytes(doc);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::vector<uint8_t>(got->begin(), got->end()), expected[doc]) << doc;
  }
  // Two bytes from document 0 and one from document 1; the second value of document 0 takes no
  // space.
  EXPECT_EQ(blob->total_num_bytes(), 3u);
}

// In a sorted segment every column follows the new order; multi-valued and
// bytes documents keep their own values and offsets stay increasing.
TEST(FastFieldsWriterTest, ColumnsFollowTheNewOrderOfASortedSegment) {
  const Schema schema = make_schema();
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  // The counts 1, 0, 2 and 3 all differ, so a document given another's range shows up in the
  // offsets.
  const std::vector<std::vector<double>> scores = {{1.0}, {}, {2.0, 3.0}, {4.0, 5.0, 6.0}};
  for (uint64_t doc = 0; doc < 4; ++doc) {
    Document document({{kSize, Value::u64(50 + 10 * doc)}});
    for (double s : scores[doc]) document.add(kScores, Value::f64(s));
    // Each document stores its own number, repeated that many times: document 0 has no bytes and
    // document 3 has {3, 3, 3}. The bytes therefore show which old document they came from.
    document.add(kBlob, Value::from_bytes(std::vector<uint8_t>(doc, static_cast<uint8_t>(doc))));
    writer.add_document(document);
  }
  // Entry n names the old document that becomes document n, so new document 0 is old document 3,
  // with size 50 + 30 = 80.
  const std::vector<uint32_t> new_doc_id_to_old = {3, 1, 0, 2};
  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer, {}, new_doc_id_to_old));

  EXPECT_EQ(column_values(*readers.typed_reader(kSize), 4), (std::vector<uint64_t>{80, 60, 50, 70}));
  // The writer still holds the old order; the mapping is applied to each lookup, so the same
  // writer can be asked with or without it.
  EXPECT_EQ(writer.get_field_writer(kSize)->remapped_fast_value_at(new_doc_id_to_old, 0), 80u);

  const auto multi = readers.multi_values(kScores);
  ASSERT_TRUE(multi.has_value());
  // The counts in the new order are 3, 0, 1 and 2, and their running sum gives 0, 3, 3, 4, 6.
  // Offsets are summed anew; moving the old ones along with their documents would make them run
  // backwards.
  EXPECT_EQ(column_values(multi->offsets(), 5), (std::vector<uint64_t>{0, 3, 3, 4, 6}));
  std::vector<uint64_t> values;
  for (uint32_t new_doc = 0; new_doc < 4; ++new_doc) {
    ASSERT_TRUE(multi->values_of_doc(new_doc, values));
    std::vector<uint64_t> expected;
    for (double s : scores[new_doc_id_to_old[new_doc]]) expected.push_back(f64_to_u64(s));
    EXPECT_EQ(values, expected) << new_doc;
  }

  const auto blob = readers.bytes(kBlob);
  ASSERT_TRUE(blob.has_value());
  for (uint32_t new_doc = 0; new_doc < 4; ++new_doc) {
    const uint32_t old_doc = new_doc_id_to_old[new_doc];
    const auto got = blob->get_bytes(new_doc);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::vector<uint8_t>(got->begin(), got->end()),
              std::vector<uint8_t>(old_doc, static_cast<uint8_t>(old_doc)));
  }
}

TEST(FastFieldsWriterDeathTest, BrokenCallersStop) {
  const Schema schema = make_schema();
  // The writer is built inside the statement, so the process that dies has its own. A numeric
  // field does not parse text, so even "12" is refused. The bracket in the pattern is escaped
  // because it is matched as a regular expression.
  EXPECT_DEATH(
      {
        FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
        writer.add_document(Document({{kSize, Value::str("12")}}));
      },
      "Expected a u64/i64/f64 field, got Str\\(");
  // Term id 4 is accepted by add_val, which knows no dictionary. The stop comes when the file is
  // written and the map, holding only id 0, has no ordinal for it.
  EXPECT_DEATH(
      {
        FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
        writer.add_document(Document());
        writer.get_multivalue_writer_mut(kTags)->add_val(4);
        (void)write_fast_file(writer, {{kTags, {{0, 0}}}});
      },
      "Missing term ordinal");
}

}  // namespace
}  // namespace korvane
