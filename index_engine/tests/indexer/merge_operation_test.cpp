/*
 * Checks how merge candidates become merge operations and how an inventory reports the segments
 * those operations cover. An operation counts as in merge for as long as some copy of it is held,
 * so the tests keep, copy and drop operations and read segments_in_merge() between the steps.
 * Segment ids are random, and the expected values are built from the same id lists.
 */
#include "index_engine/indexer/merge_operation.h"

#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>
#include <vector>

namespace korvane {
namespace {

std::vector<SegmentId> random_ids(size_t n) {
  std::vector<SegmentId> ids;
  for (size_t i = 0; i < n; ++i) ids.push_back(SegmentId::generate_random());
  return ids;
}

// The union of the lists, since segments_in_merge() is compared without regard to order or
// grouping. Passing pointers avoids copying each list into the initializer list.
std::unordered_set<SegmentId> set_of(std::initializer_list<const std::vector<SegmentId>*> lists) {
  std::unordered_set<SegmentId> ids;
  for (const auto* list : lists) ids.insert(list->begin(), list->end());
  return ids;
}

TEST(MergeOperationTest, EmptyCandidateListRegistersNothing) {
  MergeOperationInventory inventory;
  EXPECT_TRUE(merge_operations_from_candidates({}, inventory, 7).empty());
  EXPECT_TRUE(inventory.segments_in_merge().empty());
}

TEST(MergeOperationTest, CandidatesBecomeOperationsInOrderAndStayInMergeWhileHeld) {
  MergeOperationInventory inventory;
  const std::vector<SegmentId> a = random_ids(2);
  const std::vector<SegmentId> b = random_ids(3);
  std::vector<MergeOperation> operations =
      merge_operations_from_candidates({MergeCandidate{a}, MergeCandidate{b}}, inventory, 42);
  ASSERT_EQ(operations.size(), 2U);
  EXPECT_EQ(operations[0].segment_ids(), a);
  EXPECT_EQ(operations[1].segment_ids(), b);
  EXPECT_EQ(operations[0].target_opstamp(), 42U);
  EXPECT_EQ(operations[1].target_opstamp(), 42U);
  EXPECT_EQ(inventory.segments_in_merge(), set_of({&a, &b}));

  // A copy keeps the operation alive after the list lets it go.
  std::optional<MergeOperation> held = operations[1];
  // Drops the last handle on the first operation, so the ids of a leave the inventory, while those
  // of b stay through the copy in held until it is reset.
  operations.clear();
  EXPECT_EQ(inventory.segments_in_merge(), set_of({&b}));
  held.reset();
  EXPECT_TRUE(inventory.segments_in_merge().empty());
}

TEST(MergeOperationTest, ExtendAppendsWithItsOwnOpstamp) {
  MergeOperationInventory inventory;
  const std::vector<SegmentId> uncommitted = random_ids(2);
  const std::vector<SegmentId> committed = random_ids(1);
  std::vector<MergeOperation> operations = merge_operations_from_candidates({MergeCandidate{uncommitted}}, inventory, 9);
  // The new operation goes behind the existing one and takes opstamp 3; the earlier one keeps its
  // 9, so a single list can mix target opstamps.
  extend_merge_operations(operations, {MergeCandidate{committed}}, inventory, 3);
  ASSERT_EQ(operations.size(), 2U);
  EXPECT_EQ(operations[0].target_opstamp(), 9U);
  EXPECT_EQ(operations[1].target_opstamp(), 3U);
  EXPECT_EQ(operations[1].segment_ids(), committed);
  EXPECT_EQ(inventory.segments_in_merge(), set_of({&uncommitted, &committed}));
}

TEST(MergeOperationTest, InventoriesAreSeparate) {
  MergeOperationInventory first;
  MergeOperationInventory second;
  // The returned operation has to stay in a variable: if it were discarded, its segment would
  // leave the inventory before the next line could count it.
  const MergeOperation operation = first.track(1, random_ids(1));
  EXPECT_EQ(first.segments_in_merge().size(), 1U);
  EXPECT_TRUE(second.segments_in_merge().empty());
  // Matches only up to the opening of the first id, because the id itself is random.
  EXPECT_NE(operation.debug().find("InnerMergeOperation { target_opstamp: 1, segment_ids: [Seg(\""), std::string::npos);
}

}  // namespace
}  // namespace korvane
