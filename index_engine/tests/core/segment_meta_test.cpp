/*
 * Checks the metas that describe a segment: the file names derived from them, their document
 * counts, their debug text and the inventory that tracks them. Metas come from an inventory,
 * either by tracking a filled-in inner record or by asking for a new one, and an update yields
 * another meta while the old one keeps its values. The exception is the temporary store flag,
 * which copies of a meta share.
 */
#include "index_engine/core/segment_meta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace korvane {
namespace {

// Parsed while the program's globals are initialized, so a parser that refuses this text stops the
// program before the first test runs.
const SegmentId kSegmentId = SegmentId::parse("0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f").value();
constexpr const char* kStem = "0d9f3c1e5b2a4c7d9e8f1a2b3c4d5e6f";

// Leaves the temporary store flag at its default, which the tests below see as false, unlike that
// of a meta made by new_segment_meta.
InnerSegmentMeta from_file(uint32_t max_doc, std::optional<DeleteMeta> deletes) {
  InnerSegmentMeta inner;
  inner.segment_id = kSegmentId;
  inner.max_doc = max_doc;
  inner.deletes = deletes;
  return inner;
}

TEST(SegmentMetaTest, ComponentFileNames) {
  SegmentMetaInventory inventory;
  const SegmentMeta with_deletes = inventory.track(from_file(1500, DeleteMeta{3, 1507}));
  const SegmentMeta without = inventory.track(from_file(1500, std::nullopt));
  const std::string stem = kStem;
  struct Case {
    SegmentComponent component;
    std::string name;
  };
  // The delete file's name carries the opstamp 1507, not the deleted count 3, so a later set of
  // deletes gets a file name of its own.
  const Case cases[] = {
      {SegmentComponent::Postings, stem + ".idx"},        {SegmentComponent::Positions, stem + ".pos"},
      {SegmentComponent::FastFields, stem + ".fast"},     {SegmentComponent::FieldNorms, stem + ".fieldnorm"},
      {SegmentComponent::Terms, stem + ".term"},          {SegmentComponent::Store, stem + ".store"},
      {SegmentComponent::TempStore, stem + ".store.temp"}, {SegmentComponent::Delete, stem + ".1507.del"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_deletes.relative_path(c.component), c.name);
  // With no deletes recorded the opstamp part of the name falls back to 0.
  EXPECT_EQ(without.relative_path(SegmentComponent::Delete), stem + ".0.del");
}

TEST(SegmentMetaTest, ListedFilesFollowTheTemporaryStoreFlag) {
  SegmentMetaInventory inventory;
  const SegmentMeta read = inventory.track(from_file(5, std::nullopt));
  const SegmentMeta fresh = inventory.new_segment_meta(kSegmentId, 0);
  const std::string temp = std::string(kStem) + ".store.temp";

  EXPECT_FALSE(read.include_temp_doc_store());
  // Seven is the eight components less the temporary store. The delete file is listed by name even
  // though this meta has no deletes.
  EXPECT_EQ(read.list_files().size(), 7u);
  EXPECT_FALSE(read.list_files().contains(temp));
  EXPECT_TRUE(read.list_files().contains(std::string(kStem) + ".0.del"));

  EXPECT_TRUE(fresh.include_temp_doc_store());
  EXPECT_EQ(fresh.list_files().size(), 8u);
  EXPECT_TRUE(fresh.list_files().contains(temp));

  // The flag is cleared through the copy and then read through the original, which shows that both
  // refer to one tracked object.
  const SegmentMeta copy = fresh;
  copy.untrack_temp_docstore();
  EXPECT_FALSE(fresh.include_temp_doc_store());
  EXPECT_EQ(fresh.list_files().size(), 7u);
}

TEST(SegmentMetaTest, DerivedCountsAndUpdates) {
  SegmentMetaInventory inventory;
  const SegmentMeta empty = inventory.new_segment_meta(kSegmentId, 0);
  const SegmentMeta full = empty.with_max_doc(10);
  EXPECT_EQ(full.id(), kSegmentId);
  EXPECT_EQ(full.max_doc(), 10u);
  EXPECT_EQ(full.num_docs(), 10u);
  EXPECT_FALSE(full.has_deletes());
  EXPECT_EQ(full.delete_opstamp(), std::nullopt);
  EXPECT_FALSE(full.same_object(empty));
  // Cleared here so that the true flag seen on the next meta must have been set by the update and
  // cannot have been carried over.
  full.untrack_temp_docstore();

  // Ten deletes out of ten documents is the largest count allowed, and leaves 10 - 10 = 0 live
  // documents.
  const SegmentMeta all_deleted = full.with_delete_meta(10, 42);
  EXPECT_EQ(all_deleted.num_deleted_docs(), 10u);
  EXPECT_EQ(all_deleted.num_docs(), 0u);
  EXPECT_EQ(all_deleted.delete_opstamp(), std::optional<Opstamp>(42));
  EXPECT_TRUE(all_deleted.include_temp_doc_store());
  EXPECT_EQ(full.max_doc(), 10u);  // the old meta is unchanged
  EXPECT_FALSE(full.has_deletes());
}

// Four deletes exceed the three documents. The second call fails because the document count is
// already 3, whereas the other tests set it on metas whose count is 0. The last argument is a
// pattern sought in the dying process's error output.
TEST(SegmentMetaDeathTest, ImpossibleUpdatesStopTheProcess) {
  SegmentMetaInventory inventory;
  const SegmentMeta meta = inventory.track(from_file(3, std::nullopt));
  EXPECT_DEATH(meta.with_delete_meta(4, 1), "There cannot be more deleted docs than there are docs.");
  EXPECT_DEATH(meta.with_max_doc(5), "max_doc");
}

TEST(SegmentMetaTest, DebugForm) {
  SegmentMetaInventory inventory;
  EXPECT_EQ(inventory.track(from_file(1500, DeleteMeta{3, 1507})).debug(),
            "Tracked(InnerSegmentMeta { segment_id: Seg(\"0d9f3c1e\"), max_doc: 1500, deletes: Some(DeleteMeta { "
            "num_deleted_docs: 3, opstamp: 1507 }), include_temp_doc_store: false })");
  EXPECT_EQ(inventory.new_segment_meta(kSegmentId, 7).debug(),
            "Tracked(InnerSegmentMeta { segment_id: Seg(\"0d9f3c1e\"), max_doc: 7, deletes: None, "
            "include_temp_doc_store: true })");
}

TEST(SegmentMetaTest, InventoryListsOnlyHeldMetas) {
  SegmentMetaInventory inventory;
  // A copy of the inventory tracks into the same list, so the meta made through it must show up in
  // the original.
  const SegmentMetaInventory shared = inventory;
  // Held in an optional so that the test can let go of it midway.
  std::optional<SegmentMeta> first = inventory.new_segment_meta(SegmentId::generate_random(), 0);
  const SegmentMeta second = shared.new_segment_meta(SegmentId::generate_random(), 0);
  // Updates are tracked in the same inventory.
  std::optional<SegmentMeta> updated = first->with_max_doc(4);

  auto ids = [&inventory] {
    std::vector<std::string> out;
    for (const SegmentMeta& meta : inventory.list()) out.push_back(meta.id().uuid_string() + "/" + std::to_string(meta.max_doc()));
    // The ids are random and the test relies on no listing order, so both sides are sorted before
    // they are compared.
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> expected = {first->id().uuid_string() + "/0", first->id().uuid_string() + "/4",
                                       second.id().uuid_string() + "/0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids(), expected);

  const SegmentMeta copy = *first;
  first.reset();
  EXPECT_EQ(ids().size(), 3u);  // a copy still holds it
  // No other copy holds the updated meta, so the list drops from three entries to two: the copy of
  // the first and the second.
  updated.reset();
  expected = {copy.id().uuid_string() + "/0", second.id().uuid_string() + "/0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids(), expected);
}

}  // namespace
}  // namespace korvane
