// Merges over a damaged source segment: the merge fails with
// `DataCorruption` before it copies anything, the process goes on, and the
// source segments stay in the index.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/core/index.h"
#include "index_engine/core/segment.h"
#include "index_engine/core/segment_reader.h"
#include "index_engine/indexer/delete_queue.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/indexer/log_merge_policy.h"
#include "index_engine/indexer/merge_segments.h"
#include "index_engine/tests/core/log_capture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr Field kWords{0};

// Two segments of one document "a a" in a field with positions.
class MergeDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SchemaBuilder builder;
    builder.add_text_field("words", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, false});
    index_.emplace(IndexBuilder().schema(std::move(builder).build()).create_in_dir(dir_.path()).value());
    auto writer = writer_with_num_threads(*index_, 1, 20'000'000).value();
    writer->segment_updater()->set_merge_policy(never_merge());
    for (int i = 0; i < 2; ++i) {
      Document doc;
      doc.add(kWords, Value::str("a a"));
      ASSERT_TRUE(writer->add_document(std::move(doc)));
      ASSERT_TRUE(writer->commit());
    }
    metas_ = index_->searchable_segment_metas().value();
    ASSERT_EQ(metas_.size(), 2U);
  }

  static std::shared_ptr<LogMergePolicy> never_merge() {
    auto policy = std::make_shared<LogMergePolicy>();
    policy->max_docs_before_merge = 0;
    return policy;
  }

  // Sets one byte of a segment file, checking what it held.
  void patch(const SegmentMeta& meta, SegmentComponent component, size_t at, uint8_t from, uint8_t to) {
    const fs::path path = dir_.path() / meta.relative_path(component);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(at));
    ASSERT_EQ(static_cast<uint8_t>(file.get()), from);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(to));
  }

  std::vector<SegmentId> segment_ids() const {
    std::vector<SegmentId> ids;
    const std::vector<SegmentMeta> metas = index_->searchable_segment_metas().value();
    for (const SegmentMeta& meta : metas) ids.push_back(meta.id());
    return ids;
  }

  quelto::testing::TempDir dir_;
  std::optional<Index> index_;
  std::vector<SegmentMeta> metas_;
};

TEST_F(MergeDamageTest, AFrequencyThatDisagreesWithThePositionsFailsTheMergeAndKeepsTheSources) {
  // The first document's stored frequency 2 (VInt 0x82 after the field's
  // 8-byte token count and the document's VInt) becomes 5; it has 2 positions.
  patch(metas_[0], SegmentComponent::Postings, 9, 0x82, 0x85);
  const std::vector<SegmentId> before = segment_ids();

  // Reading the postings with positions finds the disagreement.
  auto reader = SegmentReader::open(Segment(*index_, metas_[0]));
  ASSERT_TRUE(reader) << reader.error().debug();
  auto inverted = reader->inverted_index(kWords);
  ASSERT_TRUE(inverted);
  auto postings = (*inverted)->read_postings(Term::from_field_text(kWords, "a"), IndexRecordOption::Position);
  ASSERT_FALSE(postings);
  EXPECT_EQ(postings.error().kind(), ErrorKind::DataCorruption);
  EXPECT_NE(postings.error().display().find("add up to 5 positions but it has 2"), std::string::npos)
      << postings.error().display();

  // A merge checks its sources first and names the damaged file.
  DeleteQueue queue;
  std::vector<SegmentEntry> entries;
  for (const SegmentMeta& meta : metas_) entries.emplace_back(meta, queue.cursor());
  const Result<SegmentEntry> merged = merge(*index_, std::move(entries), index_->load_metas().value().opstamp);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().kind(), ErrorKind::DataCorruption);
  EXPECT_NE(merged.error().display().find(metas_[0].relative_path(SegmentComponent::Postings)), std::string::npos)
      << merged.error().display();

  // The writer's own merge in the background fails the same way; the
  // sources stay in the index and on disk.
  testing::LogCapture log;
  {
    auto writer = writer_with_num_threads(*index_, 1, 20'000'000).value();
    auto merge_pairs = std::make_shared<LogMergePolicy>();
    merge_pairs->min_num_segments = 2;
    writer->segment_updater()->set_merge_policy(merge_pairs);
    Document doc;
    doc.add(kWords, Value::str("b"));
    ASSERT_TRUE(writer->add_document(std::move(doc)));
    ASSERT_TRUE(writer->commit());
    writer->segment_updater()->wait_merging_threads();
  }
  size_t cancelled = 0;
  for (const std::string& line : log.lines_of("korvane::indexer::segment_updater")) {
    if (line.find("was cancelled") == std::string::npos) continue;
    ++cancelled;
    EXPECT_NE(line.find(metas_[0].relative_path(SegmentComponent::Postings)), std::string::npos) << line;
  }
  EXPECT_GE(cancelled, 1U);
  const std::vector<SegmentId> after = segment_ids();
  for (const SegmentId& id : before) EXPECT_NE(std::ranges::find(after, id), after.end()) << id.debug();
  for (const SegmentMeta& meta : metas_) {
    for (const std::string& file : meta.list_files()) {
      if (fs::exists(dir_.path() / file)) continue;
      // Only components a segment may lack (no positions, no deletes) may be missing.
      EXPECT_FALSE(file.ends_with(".idx") || file.ends_with(".term") || file.ends_with(".store")) << file;
    }
  }
}

}  // namespace
}  // namespace korvane
