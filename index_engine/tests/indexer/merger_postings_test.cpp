/*
 * Checks that merging the postings of several segments drops deleted documents and the terms only
 * they held, renumbers the remaining documents and keeps their token positions. Small segments are
 * written into a RAM index, merged by calling the merger's steps one by one, and read back through
 * a newly opened reader, so the assertions see what was stored. The second test asks for a field's
 * merged token total straight from the merger's readers and writes no merged segment.
 */
#include "index_engine/indexer/merger_postings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "index_engine/indexer/merger.h"
#include "index_engine/indexer/segment_serializer.h"
#include "index_engine/postings/segment_postings.h"
#include "index_engine/termdict/term_streamer.h"
#include "index_engine/tests/indexer/merger_test_support.h"
#include "index_engine/tests/support/ram_directory.h"

namespace korvane {
namespace {

using testing::MergeDoc;
using Postings = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

// Merges norms, postings and stored documents into a new segment and opens it.
SegmentReader merge_into_new_segment(const Index& index, const std::vector<Segment>& segments) {
  auto merger = IndexMerger::open(index.schema(), index.settings(), segments);
  EXPECT_TRUE(merger.has_value());
  auto mapping = merger->doc_id_mapping();
  EXPECT_TRUE(mapping.has_value());
  const Segment merged = index.new_segment();
  auto serializer = SegmentSerializer::for_segment(merged, true);
  EXPECT_TRUE(serializer.has_value());
  // The norms go first: merge_postings below takes readers over the new segment's norms, so that
  // file has to be complete before it is opened.
  EXPECT_TRUE(merger->write_fieldnorms(*serializer->extract_fieldnorms_serializer(), *mapping).has_value());
  auto norms_file = merged.open_read(SegmentComponent::FieldNorms);
  EXPECT_TRUE(norms_file.has_value());
  auto norms = FieldNormReaders::open(*norms_file);
  EXPECT_TRUE(norms.has_value());
  auto ordinals =
      merge_postings(merger->readers(), index.schema(), serializer->postings_serializer(), *norms, *mapping);
  EXPECT_TRUE(ordinals.has_value()) << ordinals.error().debug();
  EXPECT_TRUE(merger->write_storable_fields(serializer->store_writer(), *mapping).has_value());
  EXPECT_TRUE(std::move(*serializer).close().has_value());
  auto reader = SegmentReader::open(merged.with_max_doc(merger->max_doc()));
  // Throws because gtest's ASSERT macros can't be used in a function that returns a value, and the
  // dereference below needs a reader.
  if (!reader) throw std::runtime_error(reader.error().debug());
  return std::move(*reader);
}

// Lists the documents that hold `word`, each with its token positions. A word missing from the
// dictionary gives an empty list.
Postings postings_of(const SegmentReader& reader, const std::string& word) {
  auto inverted = reader.inverted_index(Field(0));
  EXPECT_TRUE(inverted.has_value());
  auto postings = (*inverted)->read_postings(Term::from_field_text(Field(0), word), IndexRecordOption::Position);
  EXPECT_TRUE(postings.has_value());
  Postings out;
  // The outer value tells whether the read succeeded, the inner one whether the term exists.
  if (!postings.has_value() || !postings->has_value()) return out;
  // The postings already stand on their first document, so doc() is read before the first
  // advance().
  for (DocId doc = (*postings)->doc(); doc != TERMINATED; doc = (*postings)->advance()) {
    std::vector<uint32_t> positions;
    (*postings)->positions(positions);
    out.emplace_back(doc, std::move(positions));
  }
  return out;
}

TEST(MergePostingsTest, TermsOfDeletedDocumentsVanishAndDocumentsAreRenumbered) {
  struct Case {
    std::optional<Order> order;
    std::vector<std::pair<std::string, Postings>> expected;
  };
  // With the sort the segments interleave: kiwi's document in segment 0 becomes 2 and the one in
  // segment 1 becomes 1. Its postings must therefore come out in new id order, not segment by
  // segment.
  const std::vector<Case> cases = {
      // New order: s0d0, s0d2, s1d0, s1d1.
      {std::nullopt,
       {{"apple", {{0, {0}}, {1, {1}}}}, {"banana", {{0, {1}}, {3, {0}}}}, {"cherry", {{2, {0}}}}, {"date", {{2, {1}}}}, {"kiwi", {{1, {0}}, {2, {2}}}}}},
      // New order by size: s0d0 (1), s1d0 (2), s0d2 (5), s1d1 (6).
      {Order::Asc,
       {{"apple", {{0, {0}}, {2, {1}}}}, {"banana", {{0, {1}}, {3, {0}}}}, {"cherry", {{1, {0}}}}, {"date", {{1, {1}}}}, {"kiwi", {{1, {2}}, {2, {0}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order ? static_cast<int>(*c.order) : -1);
    IndexSettings settings;
    if (c.order) settings.sort_by_field = IndexSortByField{"size", *c.order};
    const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema(), settings);
    const std::vector<Segment> segments = {
        testing::write_merge_segment(ram.index, {{"apple banana", 1, ""}, {"cherry gone", 3, ""}, {"kiwi apple", 5, ""}},
                                     {1}),
        testing::write_merge_segment(ram.index, {{"cherry date kiwi", 2, ""}, {"banana", 6, ""}}),
    };
    const SegmentReader merged = merge_into_new_segment(ram.index, segments);
    // "gone" occurs only in the deleted document, so it must leave the dictionary. "cherry" was in
    // that document too but survives through segment 1.
    EXPECT_EQ(testing::term_keys(merged, Field(0)), (std::vector<std::string>{"apple", "banana", "cherry", "date", "kiwi"}));
    for (const auto& [word, postings] : c.expected) EXPECT_EQ(postings_of(merged, word), postings) << word;
    EXPECT_TRUE(postings_of(merged, "gone").empty());
  }
}

TEST(MergePostingsTest, TokenTotalsAreExactWithoutDeletesAndFromLiveNormsWithThem) {
  struct Case {
    std::vector<uint32_t> deleted;  // in segment 0
    // Sum over the live documents of both segments: 2 + 4 + 1 + 3 = 10 with no deletes, 2 + 1 + 3
    // = 6 without document 1, and 4 + 3 = 7 without documents 0 and 2.
    uint64_t total;
  };
  // Segment 0 titles hold 2, 4 and 1 tokens; segment 1 holds 3.
  const std::vector<Case> cases = {{{}, 10}, {{1}, 6}, {{0, 2}, 7}};
  for (const Case& c : cases) {
    const testing::RamIndex ram = testing::create_ram_index(testing::merge_schema());
    const std::vector<Segment> segments = {
        testing::write_merge_segment(ram.index, {{"a b", 1, ""}, {"a b c d", 2, ""}, {"a", 3, ""}}, c.deleted),
        testing::write_merge_segment(ram.index, {{"x y z", 4, ""}}),
    };
    auto merger = IndexMerger::open(ram.index.schema(), ram.index.settings(), segments);
    ASSERT_TRUE(merger.has_value());
    auto total = merged_total_num_tokens(merger->readers(), Field(0));
    ASSERT_TRUE(total.has_value());
    EXPECT_EQ(*total, c.total);
  }
}

}  // namespace
}  // namespace korvane
