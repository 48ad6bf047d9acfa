#include "index_engine/indexer/log_merge_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_engine/tests/indexer/segment_metas.h"

namespace korvane {
namespace {

using testing::ids_of;
using testing::make_meta;

struct Size {
  uint32_t max_doc;
  uint32_t deleted = 0;
};

std::vector<SegmentMeta> metas_of(const SegmentMetaInventory& inventory, const std::vector<Size>& sizes) {
  std::vector<SegmentMeta> metas;
  for (const Size& size : sizes) metas.push_back(make_meta(inventory, size.max_doc, size.deleted));
  return metas;
}

// The candidates as lists of positions in the input, which reads better in a
// table than ids.
std::vector<std::vector<size_t>> positions(const std::vector<MergeCandidate>& candidates,
                                           const std::vector<SegmentMeta>& input) {
  std::vector<std::vector<size_t>> out;
  for (const MergeCandidate& candidate : candidates) {
    std::vector<size_t> group;
    for (const SegmentId& id : candidate.segment_ids) {
      for (size_t i = 0; i < input.size(); ++i) {
        if (input[i].id() == id) group.push_back(i);
      }
    }
    out.push_back(group);
  }
  return out;
}

TEST(LogMergePolicyTest, DefaultPolicyCandidates) {
  struct Case {
    const char* name;
    std::vector<Size> sizes;
    std::vector<std::vector<size_t>> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"all too large", {{10000001}, {20000000}}, {}},
      {"seven small", std::vector<Size>(7, {100}), {}},
      {"eight small", std::vector<Size>(8, {100}), {{0, 1, 2, 3, 4, 5, 6, 7}}},
      {"nine small", std::vector<Size>(9, {100}), {{0, 1, 2, 3, 4, 5, 6, 7, 8}}},
      // 1000000, 900000 and 700000 share a level (19.42 is not below
      // 19.93 − 0.75); 500000 opens the next one, so nothing reaches eight.
      {"levels of one million", {{500000}, {1000000}, {700000}, {900000}}, {}},
      // Eight small segments next to a large one: only the small level merges.
      {"small level beside a large segment",
       {{100}, {5000000}, {200}, {300}, {400}, {500}, {600}, {700}, {800}},
       {{8, 7, 6, 5, 4, 3, 2, 0}}},
      // Sorting by documents written: the 50000 segment (45000 deleted) opens
      // the first level at log2(10000) and the 40000 one joins it, as do six
      // small ones; eight in all.
      {"sorted by max_doc, levelled by live documents",
       {{40000}, {50000, 45000}, {10}, {20}, {30}, {40}, {50}, {60}},
       {{1, 0, 7, 6, 5, 4, 3, 2}}},
      // Deleted share can never exceed 1.0 by default.
      {"deletes alone never merge by default", {{10, 10}, {10}}, {}},
  };
  const LogMergePolicy policy;
  for (const Case& c : cases) {
    SegmentMetaInventory inventory;
    const std::vector<SegmentMeta> metas = metas_of(inventory, c.sizes);
    EXPECT_EQ(positions(policy.compute_merge_candidates(metas), metas), c.expected) << c.name;
  }
}

TEST(LogMergePolicyTest, LevelsOfTheMillionExample) {
  // With two segments enough per level the level grouping itself shows.
  LogMergePolicy policy;
  policy.min_num_segments = 2;
  SegmentMetaInventory inventory;
  const std::vector<SegmentMeta> metas = metas_of(inventory, {{1000000}, {900000}, {700000}, {500000}, {400000}});
  EXPECT_EQ(positions(policy.compute_merge_candidates(metas), metas),
            (std::vector<std::vector<size_t>>{{0, 1, 2}, {3, 4}}));
}

TEST(LogMergePolicyTest, EqualSizesKeepTheirInputOrder) {
  LogMergePolicy policy;
  SegmentMetaInventory inventory;
  const std::vector<SegmentMeta> metas = metas_of(inventory, std::vector<Size>(8, {5000}));
  const std::vector<MergeCandidate> candidates = policy.compute_merge_candidates(metas);
  ASSERT_EQ(candidates.size(), 1U);
  EXPECT_EQ(candidates[0].segment_ids, ids_of(metas));
}

TEST(LogMergePolicyTest, DeletedShareAboveTheRatioMergesTheLevel) {
  struct Case {
    std::vector<Size> sizes;
    std::vector<std::vector<size_t>> expected;
  };
  const std::vector<Case> cases = {
      {{{10, 6}, {10}}, {{0, 1}}},
      {{{10}, {10, 6}}, {{0, 1}}},
      {{{10, 5}, {10}}, {}},  // exactly the ratio is not above it
      {{{0}, {10}}, {}},      // an empty segment has no deleted share
  };
  LogMergePolicy policy;
  policy.del_docs_ratio_before_merge = 0.5F;
  for (const Case& c : cases) {
    SegmentMetaInventory inventory;
    const std::vector<SegmentMeta> metas = metas_of(inventory, c.sizes);
    EXPECT_EQ(positions(policy.compute_merge_candidates(metas), metas), c.expected)
        << c.sizes[0].max_doc << "/" << c.sizes[0].deleted;
  }
}

TEST(LogMergePolicyTest, DebugFormListsTheSettingsInOrder) {
  EXPECT_EQ(LogMergePolicy().debug(),
            "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, min_layer_size: 10000, "
            "level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }");
}

TEST(SegmentsWithinMaxDocsTest, ComparesLiveDocumentsWithTheLimit) {
  SegmentMetaInventory inventory;
  const std::vector<SegmentMeta> metas =
      metas_of(inventory, {{10000000}, {10000001, 2}, {10000001}, {10000002, 1}, {5}});
  EXPECT_EQ(ids_of(segments_within_max_docs(metas, 10000000)),
            (std::vector<SegmentId>{metas[0].id(), metas[1].id(), metas[4].id()}));
  // Only the low 32 bits of the limit count.
  EXPECT_EQ(ids_of(segments_within_max_docs(metas, (uint64_t{1} << 32) + 5)), std::vector<SegmentId>{metas[4].id()});
}

}  // namespace
}  // namespace korvane
