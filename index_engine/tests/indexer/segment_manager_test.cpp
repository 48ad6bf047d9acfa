/*
 * Exercises the bookkeeping that moves segments between a committed and an uncommitted register as
 * they are added, merged and committed. The fixture starts with two segments in each register, and
 * most tests perform one step and then compare both registers through the mergeable listing.
 * Merging takes two calls: start_merge hands out the entries to merge, and end_merge later swaps
 * them for the merged one in the register they came from. Ids are sorted before comparison
 * wherever the listing order is not part of what is tested.
 */
#include "index_engine/indexer/segment_manager.h"

#include <gtest/gtest.h>

#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/indexer/segment_metas.h"

namespace korvane {
namespace {

using testing::ids_of;
using testing::make_meta;
using testing::sorted;

std::vector<SegmentId> entry_ids(const std::vector<SegmentEntry>& entries) {
  std::vector<SegmentId> ids;
  for (const SegmentEntry& entry : entries) ids.push_back(entry.segment_id());
  return ids;
}

// Two committed segments c0, c1 and two uncommitted ones u0, u1.
class SegmentManagerTest : public ::testing::Test {
 protected:
  SegmentManagerTest()
      : committed_{make_meta(inventory_, 10), make_meta(inventory_, 20)},
        uncommitted_{make_meta(inventory_, 30), make_meta(inventory_, 40)},
        manager_(SegmentManager::from_segments(committed_, queue_.cursor())) {
    // from_segments filled the committed register; add_segment is the way into the uncommitted
    // one.
    for (const SegmentMeta& meta : uncommitted_) manager_.add_segment(SegmentEntry(meta, queue_.cursor()));
  }

  SegmentEntry entry(uint32_t max_doc) { return SegmentEntry(make_meta(inventory_, max_doc), queue_.cursor()); }

  // Committed and uncommitted ids as the mergeable listing sees them.
  std::pair<std::vector<SegmentId>, std::vector<SegmentId>> registers() const {
    // The empty set means that no segment is held by a merge, so nothing is filtered out and both
    // registers are seen whole.
    auto [committed, uncommitted] = manager_.get_mergeable_segments({});
    return {sorted(ids_of(committed)), sorted(ids_of(uncommitted))};
  }

  // Members are initialized in this order: the metas are made from inventory_, and manager_ is
  // built from committed_ and a cursor of queue_, so manager_ has to come after all of them.
  SegmentMetaInventory inventory_;
  DeleteQueue queue_;
  std::vector<SegmentMeta> committed_;
  std::vector<SegmentMeta> uncommitted_;
  SegmentManager manager_;
};

TEST_F(SegmentManagerTest, ListsUncommittedBeforeCommittedAndFiltersSegmentsInMerge) {
  const std::vector<SegmentId> all = entry_ids(manager_.segment_entries());
  ASSERT_EQ(all.size(), 4U);
  // Only the order between the halves is fixed, uncommitted first. Within a half the order is
  // open, hence the sorting.
  EXPECT_EQ(sorted({all[0], all[1]}), sorted(ids_of(uncommitted_)));
  EXPECT_EQ(sorted({all[2], all[3]}), sorted(ids_of(committed_)));

  EXPECT_EQ(registers(), std::make_pair(sorted(ids_of(committed_)), sorted(ids_of(uncommitted_))));
  // One segment of each register is named as being in a merge, which leaves exactly the other one
  // of each.
  auto [committed, uncommitted] = manager_.get_mergeable_segments({committed_[0].id(), uncommitted_[1].id()});
  EXPECT_EQ(ids_of(committed), std::vector<SegmentId>{committed_[1].id()});
  EXPECT_EQ(ids_of(uncommitted), std::vector<SegmentId>{uncommitted_[0].id()});
}

TEST_F(SegmentManagerTest, AddingAnUncommittedIdAgainReplacesTheEntry) {
  // The updated meta keeps the segment id but is a different object, so same_object below can tell
  // whether the old or the new entry is held.
  const SegmentMeta updated = uncommitted_[0].with_delete_meta(1, 9);
  manager_.add_segment(SegmentEntry(updated, queue_.cursor()));
  const std::vector<SegmentEntry> entries = manager_.segment_entries();
  EXPECT_EQ(entries.size(), 4U);
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const SegmentEntry& e) { return e.segment_id() == updated.id(); });
  ASSERT_NE(found, entries.end());
  EXPECT_TRUE(found->meta.same_object(updated));
}

TEST_F(SegmentManagerTest, StartMergeTakesEntriesOfOneRegisterInTheGivenOrder) {
  struct Case {
    std::vector<SegmentId> ids;
    bool ok;
  };
  // The first row asks for the ids in reverse, so a match shows that the result follows the
  // request and not the register. An empty request succeeds with no entries. Ids from both
  // registers fail together although each is known, and so does an id found in neither.
  const std::vector<Case> cases = {
      {{uncommitted_[1].id(), uncommitted_[0].id()}, true},
      {{committed_[0].id(), committed_[1].id()}, true},
      {{}, true},
      {{committed_[0].id(), uncommitted_[0].id()}, false},
      {{SegmentId::generate_random()}, false},
  };
  for (const Case& c : cases) {
    const Result<std::vector<SegmentEntry>> entries = manager_.start_merge(c.ids);
    ASSERT_EQ(entries.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(entry_ids(*entries), c.ids);
    } else {
      EXPECT_EQ(entries.error().kind(), ErrorKind::InvalidArgument);
      EXPECT_EQ(entries.error().text(),
                "Merge operation sent for segments that are not all uncommited or commited.");
    }
  }
}

TEST_F(SegmentManagerTest, EndMergeReplacesTheMergedSegmentsInTheirRegister) {
  SegmentEntry merged_uncommitted = entry(70);
  // The id is read before the entry is moved into end_merge, as it is needed afterwards to find
  // the merged segment.
  const SegmentId new_uncommitted = merged_uncommitted.segment_id();
  // The returned status names the register in which the merged segments were found, and the new
  // entry lands in that same one. The committed register stays as it was.
  EXPECT_EQ(manager_.end_merge(ids_of(uncommitted_), std::move(merged_uncommitted)), SegmentsStatus::Uncommitted);
  EXPECT_EQ(registers(), std::make_pair(sorted(ids_of(committed_)), std::vector<SegmentId>{new_uncommitted}));

  SegmentEntry merged_committed = entry(30);
  const SegmentId new_committed = merged_committed.segment_id();
  EXPECT_EQ(manager_.end_merge(ids_of(committed_), std::move(merged_committed)), SegmentsStatus::Committed);
  EXPECT_EQ(registers(), std::make_pair(std::vector<SegmentId>{new_committed}, std::vector<SegmentId>{new_uncommitted}));
}

TEST_F(SegmentManagerTest, EndMergeOverUnknownSegmentsWarnsAndChangesNothing) {
  testing::LogCapture log;
  const auto before = registers();
  const SegmentId stranger = SegmentId::generate_random();
  // One id is registered and the other is not. The known one must stay too: a partial removal
  // would lose a segment without its merged replacement taking over, which the comparison with the
  // earlier snapshot would show.
  const Result<SegmentsStatus> status = manager_.end_merge({uncommitted_[0].id(), stranger}, entry(5));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind(), ErrorKind::InvalidArgument);
  EXPECT_EQ(status.error().text(),
            "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, "
            "and can happen after a rollback for instance.");
  EXPECT_EQ(registers(), before);

  const std::vector<std::string> lines = log.lines_of("korvane::indexer::segment_manager");
  ASSERT_EQ(lines.size(), 2U);
  const std::string merged = "[" + uncommitted_[0].id().debug() + ", " + stranger.debug() + "]";
  // The prefix is compared only up to the opening bracket of the committed list, because the ids
  // after it come in no fixed order and are searched for one by one.
  EXPECT_EQ(lines[0].rfind("WARN korvane::indexer::segment_manager segment_ids: " + merged + ", committed_ids: [", 0),
            0U)
      << lines[0];
  for (const SegmentMeta& meta : committed_) EXPECT_NE(lines[0].find(meta.id().debug()), std::string::npos);
  const size_t uncommitted_at = lines[0].find(", uncommitted_ids [");
  ASSERT_NE(uncommitted_at, std::string::npos);
  // The search begins at the uncommitted list, so the id counts only if it is printed there.
  EXPECT_NE(lines[0].find(uncommitted_[1].id().debug(), uncommitted_at), std::string::npos);
  EXPECT_EQ(lines[1], "WARN korvane::indexer::segment_manager couldn't find segment in SegmentManager");
}

TEST_F(SegmentManagerTest, CommitKeepsOnlyTheGivenEntries) {
  // One segment is kept from each register. Both end up committed, while the two left out
  // disappear and the uncommitted register is emptied.
  std::vector<SegmentEntry> kept = {SegmentEntry(uncommitted_[0], queue_.cursor()),
                                    SegmentEntry(committed_[1], queue_.cursor())};
  manager_.commit(std::move(kept));
  EXPECT_EQ(registers(),
            std::make_pair(sorted({uncommitted_[0].id(), committed_[1].id()}), std::vector<SegmentId>{}));
}

TEST_F(SegmentManagerTest, CommittedMetasDropSegmentsWithoutLiveDocuments) {
  // Live documents are max_doc less the deleted ones: 10 - 10 = 0 here, 10 - 9 = 1 for the next,
  // and 0 for the segment that never had a document. Only a count above zero survives, so of the
  // four committed entries two remain.
  const SegmentMeta all_deleted = make_meta(inventory_, 10, 10);
  const SegmentMeta one_left = make_meta(inventory_, 10, 9);
  const SegmentMeta empty = make_meta(inventory_, 0);
  manager_.commit({SegmentEntry(all_deleted, queue_.cursor()), SegmentEntry(one_left, queue_.cursor()),
                   SegmentEntry(empty, queue_.cursor()), SegmentEntry(committed_[0], queue_.cursor())});
  const std::vector<SegmentId> expected = sorted({one_left.id(), committed_[0].id()});
  EXPECT_EQ(sorted(ids_of(manager_.committed_segment_metas())), expected);
  // Removed for good, not just filtered.
  EXPECT_EQ(registers().first, expected);
}

}  // namespace
}  // namespace korvane
