/*
 * Runs `merge` directly on segments of a fixture index, with no updater or threads in between.
 * Entries pair a freshly written segment with a cursor into one shared delete queue, so a test has
 * to create its entries before it pushes the deletes that should hit them. The opstamp given to
 * `merge` then decides which of those deletes are applied. Results are checked through the merged
 * meta and the titles read back from the index.
 */
#include "index_engine/indexer/merge_segments.h"

#include <gtest/gtest.h>

#include "index_engine/tests/core/segment_fixture.h"
#include "index_engine/tests/indexer/live_documents.h"

namespace korvane {
namespace {

using testing::FixtureDoc;
using testing::IndexFixture;

class MergeSegmentsTest : public ::testing::Test {
 protected:
  // `n` documents titled prefix0 … tagged `tag`.
  SegmentEntry entry(size_t n, const std::string& prefix, const std::string& tag = "kept") {
    std::vector<FixtureDoc> docs;
    for (size_t i = 0; i < n; ++i) docs.push_back({prefix + std::to_string(i), tag, ""});
    // The cursor is taken now, so deletes pushed later lie ahead of it and `merge` still has to
    // apply them.
    return SegmentEntry(fixture_.write_segment(docs), queue_.cursor());
  }
  std::vector<std::string> titles(const SegmentMeta& meta) const {
    return testing::live_texts(fixture_.index(), {meta}, fixture_.title()).value();
  }

  IndexFixture fixture_;
  DeleteQueue queue_;
};

TEST_F(MergeSegmentsTest, ThreeSegmentsBecomeOneFreshSegmentWithoutDeletes) {
  std::vector<SegmentEntry> entries = {entry(10, "a"), entry(20, "b"), entry(30, "c")};
  const std::vector<SegmentId> inputs = {entries[0].segment_id(), entries[1].segment_id(), entries[2].segment_id()};
  const Result<SegmentEntry> merged = merge(fixture_.index(), entries, 5);
  ASSERT_TRUE(merged.has_value()) << merged.error().debug();
  EXPECT_EQ(merged->meta.max_doc(), 60U);
  EXPECT_FALSE(merged->meta.has_deletes());
  EXPECT_FALSE(merged->alive_bitset.has_value());
  for (const SegmentId& id : inputs) EXPECT_NE(merged->segment_id(), id);
  EXPECT_EQ(titles(merged->meta).size(), 60U);
}

TEST_F(MergeSegmentsTest, DeletesUpToTheTargetAreMergedAwayLaterOnesStayWithTheCursor) {
  // Target 6 lies between the two deletes: of 2 + 3 + 1 documents, the two tagged "gone" fall to
  // opstamp 4, and the delete at 8 is left out, which gives 4.
  std::vector<SegmentEntry> entries = {entry(2, "gone", "gone"), entry(3, "later", "later"), entry(1, "kept")};
  queue_.push(DeleteOperation{4, Term::from_field_text(fixture_.tag(), "gone")});
  queue_.push(DeleteOperation{8, Term::from_field_text(fixture_.tag(), "later")});
  const Result<SegmentEntry> merged = merge(fixture_.index(), std::move(entries), 6);
  ASSERT_TRUE(merged.has_value()) << merged.error().debug();
  EXPECT_EQ(merged->meta.max_doc(), 4U);
  EXPECT_EQ(titles(merged->meta), (std::vector<std::string>{"kept0", "later0", "later1", "later2"}));
  // The new segment's cursor stands on the first delete the merge left out.
  DeleteCursor cursor = merged->delete_cursor;
  ASSERT_NE(cursor.get(), nullptr);
  EXPECT_EQ(cursor.get()->opstamp, 8U);
}

TEST_F(MergeSegmentsTest, SegmentsWhoseDocumentsAreAllDeletedMergeIntoAnEmptySegment) {
  // Having no document left is not an error: the merge still returns an entry, with max_doc 0.
  std::vector<SegmentEntry> entries = {entry(2, "gone", "gone"), entry(1, "gone", "gone")};
  queue_.push(DeleteOperation{4, Term::from_field_text(fixture_.tag(), "gone")});
  const Result<SegmentEntry> merged = merge(fixture_.index(), std::move(entries), 6);
  ASSERT_TRUE(merged.has_value()) << merged.error().debug();
  EXPECT_EQ(merged->meta.max_doc(), 0U);
}

TEST_F(MergeSegmentsTest, AMissingInputFileFailsTheMerge) {
  std::vector<SegmentEntry> entries = {entry(2, "a"), entry(1, "b")};
  // The file goes only after both entries exist, so the failure comes from the merge reading its
  // inputs and arrives as an error result.
  std::filesystem::remove(fixture_.dir() / entries[1].meta.relative_path(SegmentComponent::Terms));
  const Result<SegmentEntry> merged = merge(fixture_.index(), std::move(entries), 6);
  EXPECT_FALSE(merged.has_value());
}

}  // namespace
}  // namespace korvane
