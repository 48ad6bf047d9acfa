#include "index_engine/indexer/merger.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "index_engine/postings/segment_postings.h"
#include "index_engine/schema/facet.h"
#include "index_engine/termdict/term_streamer.h"
#include "index_engine/tests/indexer/merger_test_support.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

constexpr Field kTitle(0);
constexpr Field kSingle(1);
constexpr Field kMulti(2);
constexpr Field kTag(3);
constexpr Field kBlob(4);

Schema fast_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  builder.add_field(FieldEntry("n", FieldType::u64(NumericOptions{false, false, false, Cardinality::SingleValue})));
  builder.add_field(FieldEntry("m", FieldType::u64(NumericOptions{false, false, false, Cardinality::MultiValues})));
  builder.add_field(FieldEntry("tag", FieldType::facet(FacetOptions{true})));
  builder.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{false, false, true, false})));
  return std::move(builder).build();
}

struct FastDoc {
  std::string title;
  uint64_t single;
  std::vector<uint64_t> multi;
  std::string tag;
  std::string blob;
};

std::vector<Document> documents(const std::vector<FastDoc>& docs) {
  std::vector<Document> out;
  for (const FastDoc& doc : docs) {
    Document document;
    document.add(kTitle, Value::str(doc.title));
    document.add(kSingle, Value::u64(doc.single));
    for (uint64_t value : doc.multi) document.add(kMulti, Value::u64(value));
    document.add(kTag, Value::facet(*Facet::from_text(doc.tag)));
    const std::vector<uint8_t> blob(doc.blob.begin(), doc.blob.end());
    document.add(kBlob, Value::from_bytes(blob));
    out.push_back(std::move(document));
  }
  return out;
}

std::vector<std::string> facet_keys_of_doc(const SegmentReader& reader, uint32_t doc) {
  const std::vector<std::string> keys = testing::term_keys(reader, kTag);
  auto column = reader.fast_fields().multi_values(kTag);
  EXPECT_TRUE(column.has_value());
  std::vector<uint64_t> ords;
  EXPECT_TRUE(column->values_of_doc(doc, ords).has_value());
  std::vector<std::string> out;
  for (uint64_t ord : ords) out.push_back(ord < keys.size() ? keys[ord] : "?");
  return out;
}

// Segment 0: three live documents; segment 1: one live, one deleted.
std::vector<Segment> write_inputs(const Index& index) {
  std::vector<Segment> segments;
  segments.push_back(testing::write_segment_of(
      index, documents({{"t0", 10, {1, 2}, "/a", "ab"}, {"t1", 20, {}, "/c", ""}, {"t2", 15, {3}, "/a/x", "cde"}})));
  segments.push_back(testing::write_segment_of(
      index, documents({{"t3", 5, {7}, "/b", "f"}, {"t4", 30, {9}, "/z", "gh"}}), {1}));
  return segments;
}

class MergeWriteTest : public ::testing::Test {
 protected:
  MergeWriteTest() : ram_(testing::create_ram_index(fast_schema())), segments_(write_inputs(ram_.index)) {
    auto merger = IndexMerger::open(ram_.index.schema(), ram_.index.settings(), segments_);
    if (!merger) throw std::runtime_error(merger.error().debug());
    const Segment merged = ram_.index.new_segment();
    auto serializer = SegmentSerializer::for_segment(merged, true);
    if (!serializer) throw std::runtime_error(serializer.error().debug());
    auto max_doc = merger->write(std::move(*serializer));
    if (!max_doc) throw std::runtime_error(max_doc.error().debug());
    auto reader = SegmentReader::open(merged.with_max_doc(*max_doc));
    if (!reader) throw std::runtime_error(reader.error().debug());
    merged_.emplace(std::move(*reader));
    for (const Segment& segment : segments_) {
      auto old = SegmentReader::open(segment);
      if (!old) throw std::runtime_error(old.error().debug());
      old_.push_back(std::move(*old));
    }
  }

  testing::RamIndex ram_;
  std::vector<Segment> segments_;
  std::optional<SegmentReader> merged_;
  std::vector<SegmentReader> old_;
};

TEST_F(MergeWriteTest, SingleValuedColumnKeepsLiveValuesAndBoundsOfLiveDocumentsOnly) {
  auto column = merged_->fast_fields().typed_reader(kSingle);
  ASSERT_TRUE(column.has_value());
  std::vector<uint64_t> values;
  for (uint32_t doc = 0; doc < merged_->max_doc(); ++doc) values.push_back(column->get_val(doc));
  EXPECT_EQ(values, (std::vector<uint64_t>{10, 20, 15, 5}));
  EXPECT_EQ(column->min_value(), 5u);
  EXPECT_EQ(column->max_value(), 20u);
}

TEST_F(MergeWriteTest, MultiValuedAndBytesColumnsGetNewOffsets) {
  auto multi = merged_->fast_fields().multi_values(kMulti);
  ASSERT_TRUE(multi.has_value());
  std::vector<uint64_t> offsets;
  for (uint32_t i = 0; i <= merged_->max_doc(); ++i) offsets.push_back(multi->offsets().get_val(i));
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 2, 2, 3, 4}));
  std::vector<std::vector<uint64_t>> values(merged_->max_doc());
  for (uint32_t doc = 0; doc < merged_->max_doc(); ++doc) ASSERT_TRUE(multi->values_of_doc(doc, values[doc]));
  EXPECT_EQ(values, (std::vector<std::vector<uint64_t>>{{1, 2}, {}, {3}, {7}}));
  EXPECT_EQ(multi->values().min_value(), 1u);
  EXPECT_EQ(multi->values().max_value(), 7u);

  auto bytes = merged_->fast_fields().bytes(kBlob);
  ASSERT_TRUE(bytes.has_value());
  std::vector<std::string> blobs;
  for (uint32_t doc = 0; doc < merged_->max_doc(); ++doc) {
    auto blob = bytes->get_bytes(doc);
    ASSERT_TRUE(blob.has_value());
    blobs.emplace_back(blob->begin(), blob->end());
  }
  EXPECT_EQ(blobs, (std::vector<std::string>{"ab", "", "cde", "f"}));
  EXPECT_EQ(bytes->total_num_bytes(), 6u);
}

TEST_F(MergeWriteTest, FacetOrdinalsNameTheSameTermsAfterTheMerge) {
  const std::vector<std::pair<uint32_t, uint32_t>> old_of_new = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
  for (uint32_t doc = 0; doc < old_of_new.size(); ++doc) {
    const auto [old_doc, segment] = old_of_new[doc];
    EXPECT_EQ(facet_keys_of_doc(*merged_, doc), facet_keys_of_doc(old_[segment], old_doc)) << doc;
  }
  // The deleted document's facet is gone from the dictionary.
  for (const std::string& key : testing::term_keys(*merged_, kTag)) EXPECT_EQ(key.find('z'), std::string::npos) << key;
}

TEST_F(MergeWriteTest, EveryLiveDocumentIsFoundByItsTitleWithTheSameStoredFields) {
  auto store = merged_->get_store_reader();
  ASSERT_TRUE(store.has_value());
  auto titles = merged_->inverted_index(kTitle);
  ASSERT_TRUE(titles.has_value());
  for (const std::string title : {"t0", "t1", "t2", "t3"}) {
    auto postings = (*titles)->read_postings(Term::from_field_text(kTitle, title), IndexRecordOption::Basic);
    ASSERT_TRUE(postings.has_value() && postings->has_value()) << title;
    const DocId doc = (*postings)->doc();
    EXPECT_EQ((*postings)->advance(), TERMINATED);
    auto document = store->get(doc);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(*document->get_first(kTitle)->as_text(), title);
  }
  auto gone = (*titles)->read_postings(Term::from_field_text(kTitle, "t4"), IndexRecordOption::Basic);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
}

}  // namespace
}  // namespace korvane
