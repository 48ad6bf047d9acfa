/*
 * Checks in which order a merge lays out the documents of its inputs. Segments are written to an
 * in-memory index with chosen sort values and deletes, `IndexMerger::open` turns them into ordered
 * readers, and `doc_id_mapping` then lists, for new ids from 0 upwards, the old document and
 * reader each one comes from. Without a sort field, or when the value ranges follow each other,
 * segments are stacked whole; otherwise their documents are interleaved by value. The last tests
 * cover the inverse tables, empty input, unusable sort fields and the document limit.
 */
#include "index_engine/indexer/merger_doc_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "index_engine/indexer/merger.h"
#include "index_engine/tests/indexer/merger_test_support.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

using testing::MergeDoc;

struct SegmentInput {
  std::vector<uint64_t> sizes;  // in the segment's own (already sorted) order
  // Ids of deleted documents, which are positions in `sizes`.
  std::vector<uint32_t> deleted;
};

// Writes the inputs in the given order. Titles such as "s1d0" name the segment and the document,
// and the size is the value a sorted index orders by.
std::vector<Segment> write_segments(const Index& index, const std::vector<SegmentInput>& inputs) {
  std::vector<Segment> segments;
  for (size_t s = 0; s < inputs.size(); ++s) {
    std::vector<MergeDoc> docs;
    for (size_t d = 0; d < inputs[s].sizes.size(); ++d) {
      docs.push_back({"s" + std::to_string(s) + "d" + std::to_string(d), inputs[s].sizes[d], ""});
    }
    segments.push_back(testing::write_merge_segment(index, docs, inputs[s].deleted));
  }
  return segments;
}

// With no order the settings stay at their defaults, so the merge has no sort field.
IndexSettings sorted_by_size(std::optional<Order> order) {
  IndexSettings settings;
  if (order) settings.sort_by_field = IndexSortByField{"size", *order};
  return settings;
}

// Flattens a mapping to (old doc, segment ordinal) so that it compares with plain literals. The
// position in the result is the new doc id.
std::vector<std::pair<uint32_t, uint32_t>> pairs(const MergeDocIdMapping& mapping) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const OldDocAddress& old : mapping.new_to_old) out.emplace_back(old.doc, old.segment_ord);
  return out;
}

// `trivial` is expected to be true just where segments are stacked. It tells more than the order
// alone: overlapping ranges can yield the same sequence as stacking and still count as
// interleaved.
TEST(MergeDocOrderTest, StackedWhereRangesFollowEachOtherElseInterleavedBySortValue) {
  struct Case {
    std::string name;
    std::optional<Order> order;
    std::vector<SegmentInput> segments;
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // (old doc, segment ordinal)
    bool trivial;
  };
  // On equal values the segment that produced last goes on. For 2 5 5 against 3 5 9 the output is
  // 2 from segment 0, 3 and 5 from segment 1, then both 5s of segment 0, then 9. Ranges that only
  // touch, 1..5 and 5..9, are still stacked. A range includes deleted documents: 1..100 overlaps
  // 50 although the 100 is gone, so that case is not trivial even though its order is 1, 50.
  const std::vector<Case> cases = {
      {"unsorted, a delete", std::nullopt, {{{7, 3, 9}, {1}}, {{4, 2}, {}}}, {{0, 0}, {2, 0}, {0, 1}, {1, 1}}, true},
      {"touching ranges 1..5 5..9", Order::Asc, {{{1, 5}, {}}, {{5, 9}, {}}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, true},
      {"overlapping 1..5 4..9", Order::Asc, {{{1, 5}, {}}, {{4, 9}, {}}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, false},
      {"3 7 against 5 5", Order::Asc, {{{3, 7}, {}}, {{5, 5}, {}}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, false},
      {"2 5 5 against 3 5 9", Order::Asc, {{{2, 5, 5}, {}}, {{3, 5, 9}, {}}},
       {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}}, false},
      {"a tied root keeps producing", Order::Asc, {{{5, 5, 7}, {}}, {{5, 6}, {}}},
       {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}}, false},
      {"descending 9 2 against 5 1", Order::Desc, {{{9, 2}, {}}, {{5, 1}, {}}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, false},
      {"a deleted extreme still counts", Order::Asc, {{{1, 100}, {1}}, {{50}, {}}}, {{0, 0}, {0, 1}}, false},
      {"an all-deleted segment gets no ordinal", std::nullopt, {{{1, 2}, {0, 1}}, {{3}, {}}}, {{0, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema(), sorted_by_size(c.order));
    const std::vector<Segment> segments = write_segments(ram.index, c.segments);
    auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
    ASSERT_TRUE(merger.has_value()) << merger.error().debug();
    // The expected list holds live documents only, so its length is also the merged document
    // count.
    EXPECT_EQ(merger->max_doc(), c.expected.size());
    auto mapping = merger->doc_id_mapping();
    ASSERT_TRUE(mapping.has_value()) << mapping.error().debug();
    EXPECT_EQ(pairs(*mapping), c.expected);
    EXPECT_EQ(mapping->trivial, c.trivial);
  }
}

// Ordinals in a mapping refer to this reader order, not to the order in which segments were passed
// in.
TEST(MergeDocOrderTest, ReadersAreOrderedStablyByTheirRecordedMinimum) {
  struct Case {
    Order order;
    std::vector<SegmentInput> segments;  // given in this order
    std::vector<size_t> expected;       // given positions, in reader order
  };
  // In the second case the minima are 4, 1, 4, so position 1 moves to the front and the tied 0 and
  // 2 keep their given order, although 4..8 ends later than 4..6. Descending order puts the larger
  // minimum first: minima 1, 4, 4 give 1, 2, 0.
  const std::vector<Case> cases = {
      {Order::Asc, {{{1, 2}, {}}, {{4, 8}, {}}, {{4, 6}, {}}}, {0, 1, 2}},
      {Order::Asc, {{{4, 8}, {}}, {{1, 2}, {}}, {{4, 6}, {}}}, {1, 0, 2}},
      {Order::Desc, {{{2, 1}, {}}, {{8, 4}, {}}, {{6, 4}, {}}}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.order));
    const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema(), sorted_by_size(c.order));
    const std::vector<Segment> segments = write_segments(ram.index, c.segments);
    auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
    ASSERT_TRUE(merger.has_value()) << merger.error().debug();
    std::vector<size_t> order;
    // Readers may have been reordered, so each is traced back to its given position by segment id.
    for (const SegmentReader& reader : merger->readers()) {
      for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].id() == reader.segment_id()) order.push_back(i);
      }
    }
    EXPECT_EQ(order, c.expected);
  }
}

TEST(MergeDocOrderTest, OldToNewTablesLeaveDeletedDocumentsAbsent) {
  const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema());
  const std::vector<Segment> segments = write_segments(ram.index, {{{7, 3, 9}, {1}}, {{4, 2}, {}}});
  auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
  ASSERT_TRUE(merger.has_value());
  auto mapping = merger->doc_id_mapping();
  ASSERT_TRUE(mapping.has_value());
  const auto tables = old_to_new_tables(*mapping, merger->readers());
  using Table = std::vector<std::optional<uint32_t>>;
  // There is one table per reader with a slot for every old document. Segment 0 keeps documents 0
  // and 2 as new 0 and 1, its deleted document 1 maps to nothing, and segment 1 continues at 2.
  EXPECT_EQ(tables, (std::vector<Table>{{0u, std::nullopt, 1u}, {2u, 3u}}));
}

TEST(MergeDocOrderTest, WithoutReadersTheMappingIsEmptyAndTrivial) {
  // Both the unsorted and the sorted path must cope with no readers at all, where there is no
  // value range to compare.
  for (const std::optional<Order> order : {std::optional<Order>(), std::optional<Order>(Order::Desc)}) {
    const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema(), sorted_by_size(order));
    // The only segment has all its documents deleted, so opening succeeds but leaves it out.
    const std::vector<Segment> segments = write_segments(ram.index, {{{1, 2}, {0, 1}}});
    auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
    ASSERT_TRUE(merger.has_value());
    EXPECT_TRUE(merger->readers().empty());
    EXPECT_EQ(merger->max_doc(), 0u);
    auto mapping = merger->doc_id_mapping();
    ASSERT_TRUE(mapping.has_value());
    EXPECT_TRUE(mapping->new_to_old.empty());
    EXPECT_TRUE(mapping->trivial);
  }
}

TEST(MergeDocOrderTest, AnUnusableSortFieldFailsOpening) {
  // The index itself is unsorted, so the segments can be written; the bad sort field reaches only
  // the merger, through separate settings.
  const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema());
  const std::vector<Segment> segments = write_segments(ram.index, {{{1, 2}, {}}});
  struct Case {
    std::string field;
    ErrorKind kind;
    std::string text;
  };
  // "colour" is not in the schema at all, while "title" is a known field without the data to sort
  // by, hence the different error kinds.
  const std::vector<Case> cases = {
      {"colour", ErrorKind::InvalidArgument, "field to sort index by not found: colour"},
      {"title", ErrorKind::SchemaError, "Field(title) data was not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    IndexSettings settings;
    settings.sort_by_field = IndexSortByField{c.field, Order::Asc};
    auto merger = IndexMerger::open(ram.index.schema(), settings, segments);
    ASSERT_FALSE(merger.has_value());
    EXPECT_EQ(merger.error().kind(), c.kind);
    EXPECT_EQ(merger.error().text(), c.text);
  }
}

TEST(MergeDocOrderTest, TheDocumentTotalMustStayBelowTwoToTheThirtyFirst) {
  struct Case {
    uint64_t total;
    std::optional<std::string> error;
  };
  // 2147483647 is 2^31 - 1, the largest accepted total. 4294967297 is 2^32 + 1, which would become
  // 1 if cut to 32 bits, so the check has to happen on the 64-bit total before narrowing.
  const std::vector<Case> cases = {
      {0, std::nullopt},
      {2147483647, std::nullopt},
      {2147483648, "The segment resulting from this merge would have 2147483648 docs,which exceeds the limit 2147483648."},
      {4294967297, "The segment resulting from this merge would have 4294967297 docs,which exceeds the limit 2147483648."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    auto max_doc = merged_max_doc(c.total);
    if (!c.error) {
      ASSERT_TRUE(max_doc.has_value());
      EXPECT_EQ(*max_doc, c.total);
    } else {
      ASSERT_FALSE(max_doc.has_value());
      EXPECT_EQ(max_doc.error().kind(), ErrorKind::InvalidArgument);
      EXPECT_EQ(max_doc.error().text(), *c.error);
    }
  }
}

}  // namespace
}  // namespace korvane
