/*
 * Carries field norms through their file form and back. A FieldNormsWriter built from a schema
 * takes norm values per document and field, is padded to the segment's document count, and is then
 * serialised as a composite file. FieldNormReaders opens those bytes, and the ids it returns are
 * compared with the expected ones. Padding comes before serialising, so that documents without a
 * recorded value still have an id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/directory/composite_file.h"
#include "index_engine/directory/managed_directory.h"
#include "index_engine/directory/mmap_directory.h"
#include "index_engine/fieldnorm/fieldnorm_readers.h"
#include "index_engine/fieldnorm/fieldnorms_writer.h"
#include "index_engine/schema/schema.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

// The position in with_norms becomes the field number: {true, false, true} gives f0 and f2 norms
// and leaves f1 without them.
Schema text_schema(const std::vector<bool>& with_norms) {
  SchemaBuilder builder;
  for (size_t i = 0; i < with_norms.size(); ++i) {
    const TextFieldIndexing indexing{IndexRecordOption::Position, with_norms[i], "default"};
    builder.add_text_field("f" + std::to_string(i), TextOptions{}.set_indexing_options(indexing));
  }
  return std::move(builder).build();
}

// Serialises into memory and opens the bytes again.
FieldNormReaders round_trip(const FieldNormsWriter& writer, std::optional<std::span<const uint32_t>> mapping,
                            std::vector<std::string>* calls = nullptr) {
  // The writer chain takes ownership of the MemoryWriter and serialize consumes the chain, so this
  // shared log is what still gives access to the bytes and call names afterwards.
  auto log = std::make_shared<testing::WriterLog>();
  auto written = writer.serialize(CompositeFileWriter(BufferedFileWriter(std::make_unique<testing::MemoryWriter>(log))),
                                  mapping);
  // The ASSERT macros return void and cannot be used in a function with a result; a failure is
  // recorded here and execution continues.
  EXPECT_TRUE(written.has_value());
  if (calls != nullptr) *calls = log->calls;
  return FieldNormReaders::open(FileSlice::from_vec(log->bytes)).value();
}

// Collects the stored one-byte ids, not the decoded norms. Since num_docs sets the length,
// comparing the vector also checks the document count.
std::vector<uint8_t> ids_of(const FieldNormReader& reader) {
  std::vector<uint8_t> ids;
  for (uint32_t doc = 0; doc < reader.num_docs(); ++doc) ids.push_back(reader.fieldnorm_id(doc));
  return ids;
}

TEST(FieldNormFileTest, OneSlotPerFieldWithNorms) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(text_schema({true, false, true}));
  writer.record(0, Field(0), 5);
  writer.record(1, Field(2), 1000);
  writer.record(2, Field(0), 41);
  writer.fill_up_to_max_doc(4);
  std::vector<std::string> calls;
  const FieldNormReaders readers = round_trip(writer, std::nullopt, &calls);
  // Closing finished the file.
  EXPECT_NE(std::ranges::find(calls, "finish"), calls.end());

  const auto first = readers.get_field(Field(0)).value();
  ASSERT_TRUE(first.has_value());
  // Document 2 recorded 41, which lies between the table entries 40 and 42 and is rounded down to
  // 40. Documents 1 and 3 recorded nothing for this field and read as 0.
  EXPECT_EQ(ids_of(*first), (std::vector<uint8_t>{5, 0, 40, 0}));
  const auto third = readers.get_field(Field(2)).value();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(ids_of(*third), (std::vector<uint8_t>{0, 87, 0, 0}));
  EXPECT_EQ(third->fieldnorm(1), 984u);
  // A field without norms and a field outside the schema both open successfully with an empty
  // optional; neither is an error.
  EXPECT_FALSE(readers.get_field(Field(1)).value().has_value());
  EXPECT_FALSE(readers.get_field(Field(7)).value().has_value());
}

TEST(FieldNormFileTest, SortedSegmentFollowsTheNewOrder) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(text_schema({true}));
  for (uint32_t doc = 0; doc < 4; ++doc) writer.record(doc, Field(0), 10 + doc);
  writer.fill_up_to_max_doc(4);
  // The index is the new document id and the value the old one, so new document 0 takes the norm
  // of old document 3, which is 13. Applied the other way round, the mapping would give {12, 11,
  // 13, 10}.
  const std::vector<uint32_t> new_doc_id_to_old = {3, 1, 0, 2};
  const FieldNormReaders readers = round_trip(writer, new_doc_id_to_old);
  EXPECT_EQ(ids_of(*readers.get_field(Field(0)).value()), (std::vector<uint8_t>{13, 11, 10, 12}));
}

TEST(FieldNormFileTest, SchemaWithoutNormsGivesAnEmptyComposite) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(text_schema({false, false}));
  writer.record(0, Field(0), 3);
  writer.fill_up_to_max_doc(3);
  auto log = std::make_shared<testing::WriterLog>();
  ASSERT_TRUE(writer.serialize(CompositeFileWriter(BufferedFileWriter(std::make_unique<testing::MemoryWriter>(log))),
                               std::nullopt));
  const CompositeFile file = CompositeFile::open(FileSlice::from_vec(log->bytes)).value();
  EXPECT_EQ(file.num_slots(), 0u);
  const FieldNormReaders readers = FieldNormReaders::open(FileSlice::from_vec(log->bytes)).value();
  EXPECT_FALSE(readers.get_field(Field(0)).value().has_value());
  // What scoring falls back on when a field has no norms.
  EXPECT_EQ(FieldNormReader::constant(3, 1).fieldnorm(2), 1u);
}

TEST(FieldNormFileTest, ThroughTheManagedDirectory) {
  // Declared first and so destroyed last, after the directory and readers that work under its
  // path.
  quelto::testing::TempDir dir;
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(dir.path()).value()));
  ASSERT_TRUE(managed.has_value());
  FieldNormsWriter writer = FieldNormsWriter::for_schema(text_schema({true}));
  // Document 0 is skipped, and this value is the highest table entry, so the file holds ids 0 and
  // 255.
  writer.record(1, Field(0), 2013265944);
  writer.fill_up_to_max_doc(2);
  ASSERT_TRUE(writer.serialize(CompositeFileWriter(managed->open_write("seg.fieldnorm").value()), std::nullopt));
  const FieldNormReaders readers = FieldNormReaders::open(managed->open_read("seg.fieldnorm").value()).value();
  EXPECT_EQ(ids_of(*readers.get_field(Field(0)).value()), (std::vector<uint8_t>{0, 255}));
}

TEST(FieldNormFileTest, UnreadableTableIsAnIoError) {
  auto opened = FieldNormReaders::open(FileSlice::from_vec({1, 2, 3}));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), ErrorKind::IoError);
}

}  // namespace
}  // namespace korvane
