/*
 * Checks that a merge carries field norms over to the new segment. The first test covers which
 * schema fields get norms. The others write small segments to an in-memory index, open a merger on
 * them and let `write_fieldnorms` fill the field-norm file of a new segment, following the doc id
 * mapping. That file is then opened again and read per field, so what is compared is the stored
 * result and not the merger's own state.
 */
#include "index_engine/indexer/merger_fieldnorms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/fieldnorm/fieldnorm_readers.h"
#include "index_engine/indexer/merger.h"
#include "index_engine/tests/indexer/merger_test_support.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

using testing::MergeDoc;

// Field ids follow the order of the add calls, so the expected 1 and 3 are "count" and "body".
// "count" and "unindexed" differ only in their first option, and turning that off is enough to
// drop the field. "plain" and "body" show the same for the flag in the text indexing options, and
// the facet field is not listed.
TEST(MergeFieldNormsTest, OnlyFieldsThatAskForNormsAreListed) {
  SchemaBuilder builder;
  builder.add_text_field("plain", TextOptions{TextFieldIndexing{IndexRecordOption::Position, false, "default"}, true});
  builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{true, true, false, std::nullopt})));
  builder.add_field(FieldEntry("kind", FieldType::facet(FacetOptions{})));
  builder.add_text_field("body", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, true, "default"}, false});
  builder.add_field(FieldEntry("unindexed", FieldType::u64(NumericOptions{false, true, false, std::nullopt})));
  EXPECT_EQ(fields_with_fieldnorms(std::move(builder).build()), (std::vector<Field>{Field(1), Field(3)}));
}

// Reads the new field-norm file of `segment`.
FieldNormReaders read_norms(const Segment& segment) {
  auto file = segment.open_read(SegmentComponent::FieldNorms);
  EXPECT_TRUE(file.has_value());
  auto readers = FieldNormReaders::open(*file);
  EXPECT_TRUE(readers.has_value());
  return std::move(*readers);
}

TEST(MergeFieldNormsTest, IdsFollowTheNewOrderAndDeletedDocumentsDrop) {
  struct Case {
    std::optional<Order> order;
    std::vector<uint32_t> title_norms;  // in new order
  };
  // Segment 0: sizes 1, 6, 8 with norms 2, 4 (deleted), 1; segment 1: sizes 3, 9 with norms 3, 5.
  const std::vector<Case> cases = {
      {std::nullopt, {2, 1, 3, 5}},
      {Order::Asc, {2, 3, 1, 5}},
  };
  // Unsorted, the live norms 2, 1 of segment 0 come before 3, 5 of segment 1. Sorted by size, the
  // ranges 1..8 and 3..9 overlap, so the live sizes interleave as 1, 3, 8, 9 and their norms
  // become 2, 3, 1, 5. The deleted document with norm 4 appears in neither.
  for (const Case& c : cases) {
    IndexSettings settings;
    if (c.order) settings.sort_by_field = IndexSortByField{"size", *c.order};
    const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema(), settings);
    const std::vector<Segment> segments = {
        testing::write_merge_segment(ram.index, {{"a b", 1, ""}, {"a b c d", 6, ""}, {"a", 8, ""}}, {1}),
        testing::write_merge_segment(ram.index, {{"x y z", 3, ""}, {"v w x y z", 9, ""}}),
    };
    auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
    ASSERT_TRUE(merger.has_value());
    auto mapping = merger->doc_id_mapping();
    ASSERT_TRUE(mapping.has_value());

    // The output goes to a segment of its own, so the norms of the inputs stay untouched and
    // cannot be read back by mistake.
    const Segment merged = ram.index.new_segment();
    auto file = merged.open_write(SegmentComponent::FieldNorms);
    ASSERT_TRUE(file.has_value());
    // The writer is handed over for good, and the file has to be complete when the call returns,
    // because it is opened for reading right after.
    auto written = merger->write_fieldnorms(CompositeFileWriter(std::move(*file)), *mapping);
    ASSERT_TRUE(written.has_value()) << written.error().debug();

    const FieldNormReaders norms = read_norms(merged);
    auto title = norms.get_field(Field(0));
    // Two levels are checked: the outer one says that the lookup worked, the inner one that the
    // field has norms.
    ASSERT_TRUE(title.has_value() && title->has_value());
    EXPECT_EQ((*title)->num_docs(), 4u);
    std::vector<uint32_t> got;
    for (uint32_t doc = 0; doc < 4; ++doc) got.push_back((*title)->fieldnorm(doc));
    EXPECT_EQ(got, c.title_norms);
    auto size = norms.get_field(Field(1));
    ASSERT_TRUE(size.has_value() && size->has_value());
    EXPECT_EQ((*size)->num_docs(), 4u);
    // A field without norms is no error: the lookup succeeds and holds nothing.
    auto note = norms.get_field(Field(2));
    ASSERT_TRUE(note.has_value());
    EXPECT_FALSE(note->has_value());
  }
}

TEST(MergeFieldNormsTest, WithoutReadersEveryNormSlotIsEmpty) {
  const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema());
  // The only document is deleted, so the merger ends up with no readers, and the default mapping
  // passed below is empty to match.
  const std::vector<Segment> segments = {testing::write_merge_segment(ram.index, {{"a", 1, ""}}, {0})};
  auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
  ASSERT_TRUE(merger.has_value());
  const Segment merged = ram.index.new_segment();
  auto file = merged.open_write(SegmentComponent::FieldNorms);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(merger->write_fieldnorms(CompositeFileWriter(std::move(*file)), MergeDocIdMapping{}).has_value());
  auto title = read_norms(merged).get_field(Field(0));
  // The slot for "title" must still be present with zero documents, unlike a field without norms,
  // whose lookup holds nothing.
  ASSERT_TRUE(title.has_value() && title->has_value());
  EXPECT_EQ((*title)->num_docs(), 0u);
}

TEST(MergeFieldNormsTest, AFailingWriteIsAnIoError) {
  const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema());
  const std::vector<Segment> segments = {testing::write_merge_segment(ram.index, {{"a", 1, ""}})};
  auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
  ASSERT_TRUE(merger.has_value());
  auto mapping = merger->doc_id_mapping();
  ASSERT_TRUE(mapping.has_value());
  const Segment merged = ram.index.new_segment();
  auto file = merged.open_write(SegmentComponent::FieldNorms);
  ASSERT_TRUE(file.has_value());
  // The fault is set only now: the input segment has field norms of its own to write, and the
  // output file must open first, so that the error comes from `write_fieldnorms`.
  ram.directory.inject_fault(testing::FaultOn::Write, ".fieldnorm");
  auto written = merger->write_fieldnorms(CompositeFileWriter(std::move(*file)), *mapping);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::IoError);
}

}  // namespace
}  // namespace korvane
