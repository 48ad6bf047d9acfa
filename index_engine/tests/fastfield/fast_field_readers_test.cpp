/*
 * Builds small fast-field files in memory and checks what the readers over them return or refuse.
 * Two routes lead to a file: documents go through FastFieldsWriter and write_fast_file, or
 * with_columns packs given numbers straight into the slots of `counts`. Both end in
 * open_fast_file, whose readers need the schema as well as the bytes. The tests keep apart
 * refusals that come from the schema, from absent columns and from the stored numbers, and end
 * with calls that stop the process.
 */
#include <gtest/gtest.h>

#include <vector>

#include "index_engine/tests/fastfield/fast_field_fixture.h"

namespace korvane {
namespace {

using testing::numeric_field;
using testing::open_fast_file;
using testing::write_fast_file;

// The numbers are positions in the add_field order of make_schema, so the two must change
// together: `size` is added second and is therefore Field(1).
constexpr Field kTitle(0), kSize(1), kTags(2), kBlob(3), kPlain(4), kRaw(5), kCounts(6);

// `plain` has no cardinality and `raw` has the third bytes flag off, so both have a type that
// could be fast but get no column. The facet `tags` counts as a multi-valued U64 field.
Schema make_schema() {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("title", TextOptions{}));
  builder.add_field(numeric_field("size", FieldTypeTag::U64, Cardinality::SingleValue));
  builder.add_field(FieldEntry("tags", FieldType::facet(FacetOptions{})));
  builder.add_field(FieldEntry::new_bytes("blob", BytesOptions{false, false, true, false}));
  builder.add_field(numeric_field("plain", FieldTypeTag::U64, std::nullopt));
  builder.add_field(FieldEntry::new_bytes("raw", BytesOptions{true, false, false, true}));
  builder.add_field(numeric_field("counts", FieldTypeTag::I64, Cardinality::MultiValues));
  return std::move(builder).build();
}

TEST(FastFieldReadersTest, CheckTypeAgainstTheSchema) {
  const Schema schema = make_schema();
  // An empty file is enough because check_type answers from the schema: the passing cases pass
  // with no column present.
  const FastFieldReaders readers(schema, CompositeFile::empty());
  struct Case {
    Field field;
    FastValueType type;
    Cardinality cardinality;
    std::string error;  // empty: passes
  };
  // `size` asked for as I64 with MultiValues is wrong in both respects, and the expected message
  // names the type: the type is compared before the cardinality.
  const std::vector<Case> cases = {
      {kTags, FastValueType::U64, Cardinality::MultiValues, ""},
      {kTags, FastValueType::U64, Cardinality::SingleValue,
       "Field \"tags\" is of cardinality MultiValues, expected SingleValue."},
      {kSize, FastValueType::U64, Cardinality::SingleValue, ""},
      {kSize, FastValueType::I64, Cardinality::MultiValues, "Field \"size\" is of type U64, expected I64."},
      {kCounts, FastValueType::I64, Cardinality::MultiValues, ""},
      {kCounts, FastValueType::Date, Cardinality::MultiValues, "Field \"counts\" is of type I64, expected Date."},
      {kTitle, FastValueType::U64, Cardinality::SingleValue, "Field \"title\" is not a fast field."},
      {kPlain, FastValueType::U64, Cardinality::SingleValue, "Field \"plain\" is not a fast field."},
      {kBlob, FastValueType::U64, Cardinality::SingleValue, "Field \"blob\" is not a fast field."},
  };
  for (const Case& c : cases) {
    const auto checked = readers.check_type(c.field, c.type, c.cardinality);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.field.debug() << ": " << checked.error().display();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.field.debug();
      EXPECT_EQ(checked.error(), EngineError::schema_error(c.error));
    }
  }
}

TEST(FastFieldReadersTest, MissingColumnsAndFieldsThatAreNoBytesColumn) {
  const Schema schema = make_schema();
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  writer.add_document(Document({{kSize, Value::u64(3)}}));
  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer));

  EXPECT_EQ(readers.typed_reader(kPlain).error(), EngineError::schema_error("Field(plain) data was not found"));
  // A single-valued field fills index 0 and nothing else, so index 1 is not found. multi_values
  // needs offsets at 0 and values at 1, and fails on `size` with the same message.
  EXPECT_EQ(readers.typed_reader_with_idx(kSize, 1).error(), EngineError::schema_error("Field(size) data was not found"));
  EXPECT_EQ(readers.multi_values(kSize).error(), EngineError::schema_error("Field(size) data was not found"));
  EXPECT_EQ(readers.bytes(kSize).error(), EngineError::schema_error("Fast field not available: 'size'"));
  EXPECT_EQ(readers.bytes(kRaw).error(), EngineError::schema_error("Field \"raw\" is not a fast field."));
  // No document gave `blob` a value, yet its column is written and opens.
  EXPECT_TRUE(readers.bytes(kBlob).has_value());

  // With an empty file the schema test on `blob` still passes, so the error now comes from the
  // lookup in the file.
  const FastFieldReaders empty(schema, CompositeFile::empty());
  EXPECT_EQ(empty.bytes(kBlob).error(), EngineError::schema_error("Field(blob) data was not found"));
}

// A .fast file whose offsets column (slot 0) and values column (slot 1) of
// the `counts` field are given directly, as damage could leave them.
FastFieldReaders with_columns(const Schema& schema, const std::vector<uint64_t>& offsets,
                              const std::vector<uint64_t>& values) {
  // The log is shared with the MemoryWriter, so the written bytes can still be read after the
  // serializer has consumed the writer and closed.
  auto log = std::make_shared<korvane::testing::WriterLog>();
  FastFieldSerializer serializer(
      CompositeFileWriter(BufferedFileWriter(std::make_unique<korvane::testing::MemoryWriter>(log))));
  for (const auto& [idx, column] : {std::pair{0, offsets}, std::pair{1, values}}) {
    // An empty column has no largest element to dereference, so its bound is set to 0.
    const uint64_t max = column.empty() ? 0 : *std::max_element(column.begin(), column.end());
    // The bounds fix the bit width before a value is added: with minimum 0 and maximum 300 each
    // value takes 9 bits.
    auto slot = serializer.begin_bitpacked_slot(kCounts, 0, max, idx);
    EXPECT_TRUE(slot.has_value());
    for (uint64_t v : column) EXPECT_TRUE(slot->add(v));
    EXPECT_TRUE(slot->close());
  }
  EXPECT_TRUE(std::move(serializer).close());
  return open_fast_file(schema, FileSlice::from_vec(log->bytes));
}

TEST(FastFieldReadersTest, OffsetsOutsideTheValuesAreDataCorruption) {
  const Schema schema = make_schema();
  struct Case {
    const char* name;
    std::vector<uint64_t> offsets;
    uint32_t doc;
  };
  // 300 values at width 9 leave no spare room in the column.
  const std::vector<uint64_t> values(300, 256);
  // Document d reads offsets d and d + 1. Document 1 gets 200 to 100 in the first case and 100 to
  // 400, past the 300 values, in the second. In the third, three offsets of 9 bits fill 27 of 32
  // bits, so the column holds 3 positions and document 40 lies outside.
  const std::vector<Case> cases = {
      {"offsets run backwards", {0, 200, 100, 300}, 1},
      {"offsets past the values", {0, 100, 400}, 1},
      {"document past the offsets", {0, 100, 300}, 40},
  };
  for (const Case& c : cases) {
    const FastFieldReaders readers = with_columns(schema, c.offsets, values);
    const auto multi = readers.multi_values(kCounts);
    // The damaged columns still open; the fault shows when a document's range is looked up.
    ASSERT_TRUE(multi.has_value()) << c.name;
    std::vector<uint64_t> out;
    const auto read = multi->values_of_doc(c.doc, out);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().kind(), ErrorKind::DataCorruption) << c.name;
    EXPECT_EQ(multi->value_count(c.doc).error().kind(), ErrorKind::DataCorruption) << c.name;
  }
  // The same columns read fine where the offsets are sound.
  const FastFieldReaders readers = with_columns(schema, {0, 200, 100, 300}, values);
  // Document 0 spans offsets 0 to 200, which is sound, although document 1 of the same column is
  // refused above.
  EXPECT_EQ(readers.multi_values(kCounts)->value_count(0), 200u);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(FastFieldReadersDeathTest, BrokenCallersStop) {
  const Schema schema = make_schema();
  FastFieldsWriter writer = FastFieldsWriter::from_schema(schema);
  writer.add_document(Document({{kSize, Value::u64(3)}}));
  writer.add_document(Document({{kSize, Value::u64(300)}}));
  const FastFieldReaders readers = open_fast_file(schema, write_fast_file(writer));
  const auto size = readers.typed_reader(kSize);
  ASSERT_TRUE(size.has_value());
  // The span of 3 and 300 is 297, which takes 9 bits. Two values fill 18 of 24 bits, so num_vals()
  // is 2 and position 2 is the first one refused.
  EXPECT_DEATH((void)size->get_val(size->num_vals()), "position within the fast field column");
  // A mapping that does not cover every document of the segment.
  const std::vector<uint32_t> short_mapping = {1};
  // Two documents were added but the mapping names one, so the write stops instead of dropping a
  // document.
  EXPECT_DEATH((void)write_fast_file(writer, {}, short_mapping), "covers every document");
}

}  // namespace
}  // namespace korvane
