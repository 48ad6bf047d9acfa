/*
 * Checks the one-byte quantisation of norms and the classes built on it. The table turns an id
 * into a norm, and the reverse lookup rounds a norm down to an id. FieldNormsWriter stores such
 * ids in one buffer per field with norms, and FieldNormReader decodes them from bytes or from a
 * single constant. Within a field, documents must be recorded in increasing order, while gaps are
 * allowed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "index_engine/fieldnorm/fieldnorm_reader.h"
#include "index_engine/fieldnorm/fieldnorm_table.h"
#include "index_engine/fieldnorm/fieldnorms_writer.h"
#include "index_engine/schema/schema.h"

namespace korvane {
namespace {

// Ids up to 40 stand for themselves; after that the steps widen, from 2 between ids 40 and 41 to 4
// between ids 48 and 49. The entries must rise strictly, or rounding down to the largest entry not
// above a norm would be ambiguous.
TEST(FieldNormTableTest, Entries) {
  const std::vector<std::pair<int, uint32_t>> cases = {
      {0, 0},     {39, 39},       {40, 40},        {41, 42},        {47, 54},         {48, 56},
      {49, 60},   {56, 88},       {64, 152},       {100, 3096},     {128, 32792},     {200, 16777240},
      {240, 536870936}, {254, 1879048216}, {255, 2013265944},
  };
  for (const auto& [id, norm] : cases) EXPECT_EQ(id_to_fieldnorm(static_cast<uint8_t>(id)), norm) << id;
  for (size_t id = 1; id < 256; ++id) EXPECT_LT(kFieldNormsTable[id - 1], kFieldNormsTable[id]) << id;
}

// Encoding loses precision downwards: 57 lies between 56 and 60 and gets id 48, which decodes to
// 56. Norms above the last entry are clamped to id 255. Exact entries survive the round trip, so
// encoding a decoded norm again changes nothing.
TEST(FieldNormTableTest, NormsMapToTheLargestEntryNotAbove) {
  const std::vector<std::pair<uint32_t, int>> cases = {
      {0, 0},    {1, 1},      {40, 40},         {41, 40},         {42, 41},           {43, 41},
      {57, 48},  {1000, 87},  {2013265943, 254}, {2013265944, 255}, {4294967295u, 255},
  };
  for (const auto& [norm, id] : cases) EXPECT_EQ(fieldnorm_to_id(norm), id) << norm;
  for (int id = 0; id < 256; ++id) EXPECT_EQ(fieldnorm_to_id(kFieldNormsTable[id]), id);
}

NumericOptions numeric(bool indexed, bool fieldnorms) {
  NumericOptions options;
  options.indexed = indexed;
  options.fieldnorms = fieldnorms;
  return options;
}

Schema schema_with_norms() {
  SchemaBuilder builder;
  const TextFieldIndexing with_norms{IndexRecordOption::Position, true, "default"};
  const TextFieldIndexing without_norms{IndexRecordOption::Basic, false, "raw"};
  builder.add_text_field("title", TextOptions{}.set_indexing_options(with_norms));     // 0: norms
  builder.add_text_field("raw", TextOptions{}.set_indexing_options(without_norms));    // 1: none
  builder.add_text_field("stored_only", TextOptions{.indexing = {}, .stored = true});  // 2: none
  builder.add_field(FieldEntry("count", FieldType::u64(numeric(true, true))));   // 3: norms
  // Asking for norms is not enough: a numeric field that is not indexed gets no buffer.
  builder.add_field(FieldEntry("flag", FieldType::u64(numeric(false, true))));   // 4: none
  builder.add_field(FieldEntry("facet", FieldType::facet({})));                                    // 5: none
  return std::move(builder).build();
}

TEST(FieldNormsWriterTest, BuffersOnlyForFieldsWithNorms) {
  const FieldNormsWriter writer = FieldNormsWriter::for_schema(schema_with_norms());
  // The loop runs one past the last field, 5, so an unknown field number is also checked to give a
  // null pointer.
  for (uint32_t field = 0; field < 7; ++field) {
    EXPECT_EQ(writer.fieldnorm_ids(Field(field)) != nullptr, field == 0 || field == 3) << field;
  }
  // Nothing has been recorded yet, so this is memory set aside up front: 1000 for each of the two
  // fields with norms.
  EXPECT_EQ(writer.mem_usage(), 2000u);
}

TEST(FieldNormsWriterTest, SkippedDocumentsGetIdZero) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(schema_with_norms());
  writer.record(0, Field(0), 3);
  writer.record(2, Field(0), 41);
  writer.record(3, Field(0), 1000);
  // Order is kept per field, so document 1 is accepted here although field 0 has already reached
  // document 3.
  writer.record(1, Field(3), 7);
  writer.record(1, Field(1), 5);   // no norms: ignored
  writer.record(1, Field(99), 5);  // beyond the schema: ignored
  writer.fill_up_to_max_doc(6);
  EXPECT_EQ(*writer.fieldnorm_ids(Field(0)), (std::vector<uint8_t>{3, 0, 40, 87, 0, 0}));
  EXPECT_EQ(*writer.fieldnorm_ids(Field(3)), (std::vector<uint8_t>{0, 7, 0, 0, 0, 0}));
  // A smaller count shortens the buffers: field 0 goes from six ids to the first two.
  writer.fill_up_to_max_doc(2);
  EXPECT_EQ(*writer.fieldnorm_ids(Field(0)), (std::vector<uint8_t>{3, 0}));
}

TEST(FieldNormsWriterDeathTest, RecordingADocumentTwiceStops) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(schema_with_norms());
  writer.record(4, Field(0), 1);
  // The statement runs in a child process, so the writer used by the next check is unchanged.
  EXPECT_DEATH(writer.record(4, Field(0), 2), "Cannot register a given fieldnorm twice");
  // Document 3 was never recorded, but recording document 4 already settled every lower id, so
  // going back stops the process with the same message.
  EXPECT_DEATH(writer.record(3, Field(0), 2), "Cannot register a given fieldnorm twice");
}

TEST(FieldNormReaderTest, ArrayAndConstantForms) {
  // The bytes are ids, one per document, so three bytes mean three documents.
  const FieldNormReader array(OwnedBytes::from_vec({0, 40, 255}));
  EXPECT_EQ(array.num_docs(), 3u);
  EXPECT_EQ(array.fieldnorm_id(1), 40);
  EXPECT_EQ(array.fieldnorm(2), 2013265944u);
  // A damaged slot shorter than the segment reads as id 0 past its end.
  EXPECT_EQ(array.fieldnorm_id(3), 0);

  const FieldNormReader one = FieldNormReader::constant(10, 1);
  EXPECT_EQ(one.fieldnorm_id(9), 1);
  EXPECT_EQ(one.fieldnorm(0), 1u);
  EXPECT_EQ(one.num_docs(), 10u);
  // The constant form holds the quantised norm.
  const FieldNormReader quantised = FieldNormReader::constant(5, 1000);
  // 1000 is rounded down to entry 87, so the constant decodes to 984, just as a stored norm would.
  EXPECT_EQ(quantised.fieldnorm_id(0), 87);
  EXPECT_EQ(quantised.fieldnorm(4), 984u);
}

}  // namespace
}  // namespace korvane
