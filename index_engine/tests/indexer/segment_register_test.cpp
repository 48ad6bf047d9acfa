/*
 * Tests the map from segment id to segment entry that a register keeps. Metas come from a shared
 * inventory and delete cursors from a shared queue, as an entry needs both. An updated meta has
 * the same id as the one it came from, so the tests use same_object to see which of the two is
 * registered. Entries are handed out as copies, and the last test checks that changing one does
 * not reach the register.
 */
#include "index_engine/indexer/segment_register.h"

#include <gtest/gtest.h>

#include "index_engine/tests/indexer/segment_metas.h"

namespace korvane {
namespace {

using testing::ids_of;
using testing::make_meta;
using testing::sorted;

// The opstamp is the only thing that differs between two of these; the term is fixed, since the
// tests read positions in the queue and do not match documents.
DeleteOperation op(Opstamp opstamp) { return DeleteOperation{opstamp, Term::from_field_u64(Field(0), 1)}; }

class SegmentRegisterTest : public ::testing::Test {
 protected:
  SegmentMetaInventory inventory_;
  DeleteQueue queue_;
};

TEST_F(SegmentRegisterTest, InsertReplacesAnEntryWithTheSameIdAndHandsItBack) {
  SegmentRegister reg;
  const SegmentMeta first = make_meta(inventory_, 10);
  // Nothing held this id yet, so there is no earlier entry to hand back.
  EXPECT_FALSE(reg.insert(SegmentEntry(first, queue_.cursor())).has_value());
  const SegmentMeta updated = first.with_delete_meta(3, 5);
  const std::optional<SegmentEntry> replaced = reg.insert(SegmentEntry(updated, queue_.cursor()));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_TRUE(replaced->meta.same_object(first));
  EXPECT_EQ(reg.size(), 1U);
  EXPECT_TRUE(reg.get(first.id())->meta.same_object(updated));
}

TEST_F(SegmentRegisterTest, RemoveTakesTheEntryOutAndIgnoresAbsentIds) {
  const std::vector<SegmentMeta> metas = {make_meta(inventory_, 1), make_meta(inventory_, 2)};
  SegmentRegister reg(metas, queue_.cursor());
  EXPECT_FALSE(reg.remove(SegmentId::generate_random()).has_value());
  EXPECT_EQ(reg.size(), 2U);
  const std::optional<SegmentEntry> removed = reg.remove(metas[0].id());
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->meta.same_object(metas[0]));
  EXPECT_EQ(reg.segment_ids(), std::vector<SegmentId>{metas[1].id()});
  EXPECT_FALSE(reg.get(metas[0].id()).has_value());
}

TEST_F(SegmentRegisterTest, ConstructionKeepsTheLaterOfTwoMetasWithOneId) {
  const SegmentMeta early = make_meta(inventory_, 10);
  const SegmentMeta later = early.with_delete_meta(1, 2);
  const SegmentMeta other = make_meta(inventory_, 4);
  // Three metas but two ids: early and later share one, with an unrelated meta between them. The
  // register ends with two entries, and the shared id belongs to the meta that stands last in the
  // list.
  SegmentRegister reg({early, other, later}, queue_.cursor());
  EXPECT_EQ(reg.size(), 2U);
  EXPECT_TRUE(reg.get(early.id())->meta.same_object(later));
  // An entry built from a bare meta starts without a bit set of live documents.
  EXPECT_FALSE(reg.get(early.id())->alive_bitset.has_value());
}

TEST_F(SegmentRegisterTest, ListsAndMergeableMetas) {
  SegmentRegister empty;
  EXPECT_TRUE(empty.segment_entries().empty());
  EXPECT_TRUE(empty.segment_metas().empty());
  EXPECT_TRUE(empty.segment_ids().empty());
  EXPECT_TRUE(empty.mergeable_metas({}).empty());

  const std::vector<SegmentMeta> metas = {make_meta(inventory_, 1), make_meta(inventory_, 2), make_meta(inventory_, 3)};
  SegmentRegister reg(metas, queue_.cursor());
  EXPECT_EQ(sorted(reg.segment_ids()), sorted(ids_of(metas)));
  EXPECT_EQ(sorted(ids_of(reg.segment_metas())), sorted(ids_of(metas)));
  EXPECT_EQ(reg.segment_entries().size(), 3U);
  EXPECT_EQ(sorted(ids_of(reg.mergeable_metas({}))), sorted(ids_of(metas)));
  // The set names segments to leave out, so passing the first and third leaves the second; passing
  // all three leaves none.
  EXPECT_EQ(ids_of(reg.mergeable_metas({metas[0].id(), metas[2].id()})), std::vector<SegmentId>{metas[1].id()});
  EXPECT_TRUE(reg.mergeable_metas({metas[0].id(), metas[1].id(), metas[2].id()}).empty());
  reg.clear();
  EXPECT_EQ(reg.size(), 0U);
}

TEST_F(SegmentRegisterTest, CopiesHaveTheirOwnCursorAndBitSet) {
  SegmentRegister reg;
  const SegmentMeta meta = make_meta(inventory_, 4);
  // The cursor is taken before anything is pushed, so it stands ahead of both operations that
  // follow and reads opstamp 1 first.
  reg.insert(SegmentEntry(meta, queue_.cursor(), BitSet::new_all_set(4)));
  queue_.push(op(1));
  queue_.push(op(2));

  std::optional<SegmentEntry> copy = reg.get(meta.id());
  ASSERT_TRUE(copy.has_value());
  // Only the copy is changed: its cursor steps from opstamp 1 to 2, and document 2 is cleared in
  // its bit set.
  copy->delete_cursor.advance();
  copy->alive_bitset->remove(2);
  EXPECT_EQ(copy->delete_cursor.get()->opstamp, 2U);

  const std::vector<SegmentEntry> entries = reg.segment_entries();
  ASSERT_EQ(entries.size(), 1U);
  // A fresh copy taken after those changes still reads opstamp 1 and has all four documents alive,
  // so the registered entry shared neither its cursor nor its bits with the first copy.
  SegmentEntry registered = entries[0];
  EXPECT_EQ(registered.delete_cursor.get()->opstamp, 1U);
  EXPECT_EQ(registered.alive_bitset->len(), 4U);
  EXPECT_TRUE(registered.alive_bitset->contains(2));
  EXPECT_TRUE(registered.meta.same_object(meta));
}

}  // namespace
}  // namespace korvane
