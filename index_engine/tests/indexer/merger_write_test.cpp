/*
 * Runs the whole merger on segments with text, numeric, facet and bytes fields and checks each
 * part of the merged segment through its reader. The fixture merges two inputs, one with a deleted
 * document, and keeps readers over the old segments for comparison. The edge tests build inputs of
 * their own: fields without terms or values, segments without live documents, and columns that
 * need no bits. The last test damages an input or makes a write fail between writing the inputs
 * and merging them, and expects an error of a given kind.
 */
#include "index_engine/indexer/merger.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "index_engine/directory/composite_file.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/schema/facet.h"
#include "index_engine/termdict/term_streamer.h"
#include "index_engine/tests/indexer/merger_test_support.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

// These numbers must follow the order in which fast_schema() adds its fields.
constexpr Field kTitle(0);
constexpr Field kSingle(1);
constexpr Field kMulti(2);
constexpr Field kTag(3);
constexpr Field kBlob(4);

Schema fast_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  // "n" and "m" are neither indexed nor stored, so a merged value can only be seen through its
  // column.
  builder.add_field(FieldEntry("n", FieldType::u64(NumericOptions{false, false, false, Cardinality::SingleValue})));
  builder.add_field(FieldEntry("m", FieldType::u64(NumericOptions{false, false, false, Cardinality::MultiValues})));
  builder.add_field(FieldEntry("tag", FieldType::facet(FacetOptions{true})));
  builder.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{false, false, true, false})));
  return std::move(builder).build();
}

// One input document. `single`, `tag` and `blob` give exactly one value each, while `multi` gives
// as many as it holds, including none.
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
    // The facet is dereferenced without a check, so `tag` has to be a valid facet path such as
    // "/a/x".
    document.add(kTag, Value::facet(*Facet::from_text(doc.tag)));
    const std::vector<uint8_t> blob(doc.blob.begin(), doc.blob.end());
    // An empty blob is still added, as a value of length 0, unlike an empty `multi`, which adds
    // nothing.
    document.add(kBlob, Value::from_bytes(blob));
    out.push_back(std::move(document));
  }
  return out;
}

// Returns a document's facets as term keys instead of ordinals. Ordinals count positions in one
// segment's dictionary, so only the keys can be compared between an old and a merged segment.
std::vector<std::string> facet_keys_of_doc(const SegmentReader& reader, uint32_t doc) {
  const std::vector<std::string> keys = testing::term_keys(reader, kTag);
  auto column = reader.fast_fields().multi_values(kTag);
  EXPECT_TRUE(column.has_value());
  std::vector<uint64_t> ords;
  EXPECT_TRUE(column->values_of_doc(doc, ords).has_value());
  std::vector<std::string> out;
  // An ordinal beyond the dictionary becomes "?" and shows up in the comparison instead of reading
  // out of bounds.
  for (uint64_t ord : ords) out.push_back(ord < keys.size() ? keys[ord] : "?");
  return out;
}

// Segment 0: three live documents; segment 1: one live, one deleted.
std::vector<Segment> write_inputs(const Index& index) {
  std::vector<Segment> segments;
  segments.push_back(testing::write_segment_of(
      index, documents({{"t0", 10, {1, 2}, "/a", "ab"}, {"t1", 20, {}, "/c", ""}, {"t2", 15, {3}, "/a/x", "cde"}})));
  // The deleted t4 holds the largest number in both numeric columns, the only "/z" facet and a
  // blob of its own. If it leaked into the merge, the bounds, dictionary or byte totals would show
  // it.
  segments.push_back(testing::write_segment_of(
      index, documents({{"t3", 5, {7}, "/b", "f"}, {"t4", 30, {9}, "/z", "gh"}}), {1}));
  return segments;
}

// Merges `segments` into a new segment through the whole merger.
Result<Segment> merge_all(const Index& index, const std::vector<Segment>& segments) {
  // Errors are returned, not asserted, because the tests with damaged inputs examine them.
  auto merger = IndexMerger::open(index.schema(), index.settings(), segments);
  if (!merger) return std::unexpected(std::move(merger.error()));
  const Segment merged = index.new_segment();
  auto serializer = SegmentSerializer::for_segment(merged, true);
  if (!serializer) return std::unexpected(std::move(serializer.error()));
  // write() takes over the serializer and returns the number of documents in the new segment. The
  // segment's meta needs that count before a reader can be opened on it.
  auto max_doc = merger->write(std::move(*serializer));
  if (!max_doc) return std::unexpected(std::move(max_doc.error()));
  return merged.with_max_doc(*max_doc);
}

SegmentReader open_reader(const Segment& segment) {
  auto reader = SegmentReader::open(segment);
  if (!reader) throw std::runtime_error(reader.error().debug());
  return std::move(*reader);
}

// The slots of a component's composite file.
struct Slot {
  uint32_t field;
  // In the fast-field file the multi-valued, facet and bytes fields use slots 0 and 1, and the
  // single-valued field uses slot 0.
  uint64_t idx;
};

// Rewrites a component of a written segment, keeping the given slots and
// cutting each to at most `keep_bytes` when it is named in `cut`: a
// segment damaged after it was written.
void rewrite_component(const Segment& segment, SegmentComponent component, const std::vector<Slot>& keep,
                       std::optional<Slot> cut = std::nullopt, uint64_t keep_bytes = 0) {
  // ASSERT leaves only this function on failure, so the calling test records the failure but goes
  // on.
  auto file = segment.open_read(component);
  ASSERT_TRUE(file.has_value());
  auto composite = CompositeFile::open(*file);
  ASSERT_TRUE(composite.has_value());
  std::vector<std::pair<Slot, OwnedBytes>> slots;
  // A slot that isn't listed in `keep` is lost in the new file, which is how a missing column is
  // produced.
  for (const Slot& slot : keep) {
    const std::optional<FileSlice> slice = composite->slot_slice(slot.field, slot.idx);
    ASSERT_TRUE(slice.has_value()) << slot.field << "/" << slot.idx;
    const bool is_cut = cut && cut->field == slot.field && cut->idx == slot.idx;
    // The minimum keeps the cut within the slot when `keep_bytes` is larger than the slot itself.
    auto bytes = slice->read_bytes(0, is_cut ? std::min(keep_bytes, slice->len()) : slice->len());
    ASSERT_TRUE(bytes.has_value());
    slots.emplace_back(slot, std::move(*bytes));
  }
  // All slots are read into memory by now, so the old file can go and its path be used for the new
  // one.
  ASSERT_TRUE(segment.index().directory().delete_file(segment.meta().relative_path(component)).has_value());
  auto writer = segment.open_write(component);
  ASSERT_TRUE(writer.has_value());
  CompositeFileWriter out(std::move(*writer));
  for (const auto& [slot, bytes] : slots) ASSERT_TRUE(out.begin_slot(slot.field, slot.idx).write_all(bytes.as_slice()));
  ASSERT_TRUE(std::move(out).close().has_value());
}

class MergeWriteTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test works on its own merge. It throws
  // because ASSERT can't be used in a constructor.
  MergeWriteTest() : ram_(testing::create_ram_index(fast_schema())), segments_(write_inputs(ram_.index)) {
    auto merged = merge_all(ram_.index, segments_);
    if (!merged) throw std::runtime_error(merged.error().debug());
    merged_.emplace(open_reader(*merged));
    // The readers stand in the order of the input segments, so old_[1] reads segment 1.
    for (const Segment& segment : segments_) old_.push_back(open_reader(segment));
  }

  // Must stay declared before segments_: members are initialized in this order, and write_inputs()
  // needs the finished index.
  testing::RamIndex ram_;
  std::vector<Segment> segments_;
  // Optional because the reader can only be made once the merge in the constructor has succeeded.
  std::optional<SegmentReader> merged_;
  std::vector<SegmentReader> old_;
};

TEST_F(MergeWriteTest, SingleValuedColumnKeepsLiveValuesAndBoundsOfLiveDocumentsOnly) {
  auto column = merged_->fast_fields().typed_reader(kSingle);
  ASSERT_TRUE(column.has_value());
  std::vector<uint64_t> values;
  for (uint32_t doc = 0; doc < merged_->max_doc(); ++doc) values.push_back(column->get_val(doc));
  // Documents t0, t1 and t2 keep ids 0 to 2, and t3 of segment 1 becomes 3.
  EXPECT_EQ(values, (std::vector<uint64_t>{10, 20, 15, 5}));
  EXPECT_EQ(column->min_value(), 5u);
  // The old segment 1 reached 30 through the deleted t4, so the bounds can't simply be taken over
  // from the inputs' columns.
  EXPECT_EQ(column->max_value(), 20u);
}

TEST_F(MergeWriteTest, MultiValuedAndBytesColumnsGetNewOffsets) {
  auto multi = merged_->fast_fields().multi_values(kMulti);
  ASSERT_TRUE(multi.has_value());
  std::vector<uint64_t> offsets;
  // There is one offset more than there are documents: document d owns the values from offset d up
  // to, but not including, offset d + 1. Hence the <= in the loop.
  for (uint32_t i = 0; i <= merged_->max_doc(); ++i) offsets.push_back(multi->offsets().get_val(i));
  // t0 has two values, t1 none, t2 one and t3 one, giving 0, 2, 2, 3, 4. The equal offsets 2 and 2
  // mark t1 as empty.
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 2, 2, 3, 4}));
  std::vector<std::vector<uint64_t>> values(merged_->max_doc());
  for (uint32_t doc = 0; doc < merged_->max_doc(); ++doc) ASSERT_TRUE(multi->values_of_doc(doc, values[doc]));
  EXPECT_EQ(values, (std::vector<std::vector<uint64_t>>{{1, 2}, {}, {3}, {7}}));
  EXPECT_EQ(multi->values().min_value(), 1u);
  // 7 comes from t3. The 9 of the deleted t4 must not widen the bounds.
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
  // "ab", "", "cde" and "f" make 2 + 0 + 3 + 1 = 6 bytes; the two bytes of the deleted "gh" are
  // not counted.
  EXPECT_EQ(bytes->total_num_bytes(), 6u);
}

TEST_F(MergeWriteTest, FacetOrdinalsNameTheSameTermsAfterTheMerge) {
  // Indexed by new document id, each pair gives the old document id and its segment.
  const std::vector<std::pair<uint32_t, uint32_t>> old_of_new = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
  for (uint32_t doc = 0; doc < old_of_new.size(); ++doc) {
    const auto [old_doc, segment] = old_of_new[doc];
    // The ordinals themselves may change: "/b" from segment 1 sorts before "/c", so the ordinal of
    // "/c" moves up in the merged dictionary while its key stays the same.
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
    // Each title occurs in one document only, so the postings must end after the first.
    EXPECT_EQ((*postings)->advance(), TERMINATED);
    // Looks up the stored document by the id the postings gave, which ties the two numberings
    // together: if one part were renumbered differently, the titles would not match.
    auto document = store->get(doc);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(*document->get_first(kTitle)->as_text(), title);
  }
  auto gone = (*titles)->read_postings(Term::from_field_text(kTitle, "t4"), IndexRecordOption::Basic);
  // Looking up a term that doesn't exist is a successful read with an empty result, so the two
  // levels are checked separately.
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
}

TEST(MergeWriteEdgeTest, AFieldWithoutTermsStillGetsItsDictionaryAndPostingsSlots) {
  const testing::RamIndex ram = testing::create_ram_index(fast_schema());
  // Empty titles yield no tokens, so neither input has a term in this field.
  const std::vector<Segment> segments = {
      testing::write_segment_of(ram.index, documents({{"", 1, {}, "/a", ""}})),
      testing::write_segment_of(ram.index, documents({{"", 2, {}, "/b", ""}})),
  };
  auto segment = merge_all(ram.index, segments);
  ASSERT_TRUE(segment.has_value()) << segment.error().debug();
  const SegmentReader merged = open_reader(*segment);
  for (const SegmentComponent component : {SegmentComponent::Postings, SegmentComponent::Terms}) {
    auto file = segment->open_read(component);
    ASSERT_TRUE(file.has_value());
    auto composite = CompositeFile::open(*file);
    ASSERT_TRUE(composite.has_value());
    // Both files need a slot for the field even when there is nothing to put in it.
    EXPECT_TRUE(composite->slot_slice(kTitle.field_id()).has_value()) << static_cast<int>(component);
  }
  auto titles = merged.inverted_index(kTitle);
  ASSERT_TRUE(titles.has_value());
  EXPECT_EQ((*titles)->terms().num_terms(), 0u);
  EXPECT_EQ((*titles)->total_num_tokens(), 0u);
}

TEST(MergeWriteEdgeTest, MultiValuedColumnWithoutLiveValuesIsEmptyWithBoundsZero) {
  // Only the deleted document held values.
  const testing::RamIndex ram = testing::create_ram_index(fast_schema());
  const std::vector<Segment> segments = {
      testing::write_segment_of(ram.index, documents({{"a", 1, {}, "/a", ""}, {"b", 2, {40, 50}, "/a", ""}}), {1}),
      testing::write_segment_of(ram.index, documents({{"c", 3, {}, "/b", ""}})),
  };
  auto segment = merge_all(ram.index, segments);
  ASSERT_TRUE(segment.has_value()) << segment.error().debug();
  const SegmentReader merged = open_reader(*segment);
  auto multi = merged.fast_fields().multi_values(kMulti);
  ASSERT_TRUE(multi.has_value());
  // The 99 is there to prove that values_of_doc() empties the buffer for a document without values
  // and doesn't leave or append to old content.
  std::vector<uint64_t> values = {99};
  for (uint32_t doc = 0; doc < merged.max_doc(); ++doc) {
    EXPECT_EQ(multi->offsets().get_val(doc), 0u);
    ASSERT_TRUE(multi->values_of_doc(doc, values));
    EXPECT_TRUE(values.empty()) << doc;
  }
  // The closing offset after the last document must be 0 as well, since the 40 and 50 of the
  // deleted document are not carried over.
  EXPECT_EQ(multi->offsets().get_val(merged.max_doc()), 0u);
  EXPECT_EQ(multi->values().min_value(), 0u);
  EXPECT_EQ(multi->values().max_value(), 0u);
}

TEST(MergeWriteEdgeTest, SingleValuedColumnOfSegmentsWithoutLiveDocumentsIsEmptyWithBoundsZero) {
  // Every document of every input is deleted: no value bounds the column.
  const testing::RamIndex ram = testing::create_ram_index(fast_schema());
  const std::vector<Segment> segments = {
      testing::write_segment_of(ram.index, documents({{"a", 7, {}, "/a", ""}, {"b", 9, {1}, "/a", ""}}), {0, 1}),
      testing::write_segment_of(ram.index, documents({{"c", 3, {}, "/b", ""}}), {0}),
  };
  // Merging inputs without a single live document is a success that yields an empty segment, not
  // an error.
  auto segment = merge_all(ram.index, segments);
  ASSERT_TRUE(segment.has_value()) << segment.error().debug();
  const SegmentReader merged = open_reader(*segment);
  EXPECT_EQ(merged.max_doc(), 0u);
  auto column = merged.fast_fields().typed_reader(kSingle);
  ASSERT_TRUE(column.has_value()) << column.error().debug();
  // Bounds 0 and 0: a column of width 0, which holds no value of its own.
  EXPECT_EQ(column->min_value(), 0u);
  EXPECT_EQ(column->max_value(), 0u);
}

TEST(MergeWriteEdgeTest, FacetColumnWhoseLargestOrdinalIsZeroHasBitWidthZero) {
  // The root facet is the field's only term: every new ordinal is 0.
  const testing::RamIndex ram = testing::create_ram_index(fast_schema());
  const std::vector<Segment> segments = {
      testing::write_segment_of(ram.index, documents({{"a", 1, {}, "/", ""}, {"b", 2, {}, "/", ""}})),
      testing::write_segment_of(ram.index, documents({{"c", 3, {}, "/", ""}})),
  };
  auto segment = merge_all(ram.index, segments);
  ASSERT_TRUE(segment.has_value()) << segment.error().debug();
  const SegmentReader merged = open_reader(*segment);
  auto file = segment->open_read(SegmentComponent::FastFields);
  ASSERT_TRUE(file.has_value());
  auto composite = CompositeFile::open(*file);
  ASSERT_TRUE(composite.has_value());
  // Slot 1 of the facet field holds the ordinals.
  const std::optional<FileSlice> ordinals = composite->slot_slice(kTag.field_id(), 1);
  ASSERT_TRUE(ordinals.has_value());
  auto bytes = ordinals->read_bytes();
  ASSERT_TRUE(bytes.has_value());
  // Codec byte 1 (bitpacked), the packer's 7 closing bytes, minimum 0 and span 0.
  std::vector<uint8_t> expected(1 + 7 + 16, 0);
  expected[0] = 1;
  EXPECT_EQ(std::vector<uint8_t>(bytes->as_slice().begin(), bytes->as_slice().end()), expected);
  EXPECT_EQ(merged.max_doc(), 3u);
  for (uint32_t doc = 0; doc < merged.max_doc(); ++doc) {
    // Even without stored bits, each document must still resolve to exactly one facet, the key at
    // ordinal 0.
    EXPECT_EQ(facet_keys_of_doc(merged, doc), std::vector<std::string>{testing::term_keys(merged, kTag).at(0)}) << doc;
  }
}

// A damaged or unwritable input never stops the process: the merge reports
// the error and writes no segment.
TEST(MergeWriteEdgeTest, DamagedInputsAndFailingWritesAreErrors) {
  struct Case {
    std::string name;
    // Gets the index as well as a segment: some cases rewrite a file of the segment, the others
    // set a fault on the directory.
    std::function<void(const testing::RamIndex&, const Segment&)> damage;
    ErrorKind kind;
    std::string text;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {"title postings cut to their header",
       [](const testing::RamIndex&, const Segment& segment) {
         // Only the postings file is rewritten. The dictionary still lists the titles, but what it
         // points to is cut off after 8 bytes.
         rewrite_component(segment, SegmentComponent::Postings, {{kTitle.field_id(), 0}, {kTag.field_id(), 0}},
                           Slot{kTitle.field_id(), 0}, 8);
       },
       ErrorKind::DataCorruption, ""},
      {"single-valued column missing",
       [](const testing::RamIndex&, const Segment& segment) {
         // Lists the slots of every other column and leaves out the single-valued one, so the file
         // itself stays readable and only that column is missing.
         rewrite_component(segment, SegmentComponent::FastFields,
                           {{kMulti.field_id(), 0}, {kMulti.field_id(), 1}, {kTag.field_id(), 0}, {kTag.field_id(), 1},
                            {kBlob.field_id(), 0}, {kBlob.field_id(), 1}});
       },
       ErrorKind::SystemError,
       "Failed to find a reader for single fast field. This is a korvane bug and it should never happen."},
      {"postings write fails",
       [](const testing::RamIndex& ram, const Segment&) { ram.directory.inject_fault(testing::FaultOn::Write, ".idx"); },
       ErrorKind::IoError, ""},
      {"fast-field write fails",
       [](const testing::RamIndex& ram, const Segment&) { ram.directory.inject_fault(testing::FaultOn::Write, ".fast"); },
       ErrorKind::IoError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::RamIndex ram = testing::create_ram_index(fast_schema());
    // The inputs are written before the damage is done. A write fault set earlier would hit their
    // files instead of those of the merged segment.
    std::vector<Segment> segments = write_inputs(ram.index);
    // The second input is the one damaged, so the merger also has an intact segment ahead of it.
    c.damage(ram, segments[1]);
    auto merged = merge_all(ram.index, segments);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().kind(), c.kind) << merged.error().debug();
    if (!c.text.empty()) {
      EXPECT_EQ(merged.error().text(), c.text);
    }
  }
}

}  // namespace
}  // namespace korvane
