// A long run of the whole writer: many small commits through two workers,
// with deletes, while merges start and end in the background. At the end
// the index holds exactly the documents that should be alive, and merging
// has kept the number of segments bounded.
#include <gtest/gtest.h>

#include <set>

#include "index_engine/indexer/index_writer.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/tests/core/log_capture.h"
#include "index_engine/tests/core/segment_fixture.h"
#include "index_engine/tests/indexer/live_documents.h"

namespace korvane {
namespace {

using testing::IndexFixture;

TEST(WriterSoakTest, ManySmallCommitsWithMergesKeepEveryLiveDocumentAndFewSegments) {
  constexpr int kCommits = 64;
  constexpr int kDocsPerCommit = 5;
  testing::LogCapture log;
  IndexFixture fixture;
  IndexReader reader =
      IndexReaderBuilder(fixture.index()).num_searchers(1).reload_policy(ReloadPolicy::Manual).try_into_reader().value();
  auto writer = writer_with_num_threads(fixture.index(), 2, 20'000'000).value();

  std::set<std::string> expected;
  for (int commit = 0; commit < kCommits; ++commit) {
    const std::string batch = "b" + std::to_string(commit);
    for (int i = 0; i < kDocsPerCommit; ++i) {
      const std::string title = batch + "d" + std::to_string(i);
      Document document;
      document.add(fixture.title(), Value::str(title));
      document.add(fixture.tag(), Value::str(batch));
      ASSERT_TRUE(writer->add_document(std::move(document)));
      expected.insert(title);
    }
    // Every fifth commit also deletes a batch three commits old, which by
    // then may sit in a merged segment or in one being merged.
    if (commit % 5 == 4) {
      const std::string gone = "b" + std::to_string(commit - 3);
      writer->delete_term(Term::from_field_text(fixture.tag(), gone));
      std::erase_if(expected, [&](const std::string& title) { return title.starts_with(gone + "d"); });
    }
    ASSERT_TRUE(writer->commit());
  }
  writer->segment_updater()->wait_merging_threads();

  const IndexMeta meta = load_metas(fixture.index().directory(), fixture.index().inventory()).value();
  EXPECT_EQ(testing::live_texts(fixture.index(), meta.segments, fixture.title()).value(),
            std::vector<std::string>(expected.begin(), expected.end()));
  // All segments are far below the policy's smallest level, so once no merge
  // is running fewer than eight are left.
  EXPECT_LT(meta.segments.size(), 8U);
  EXPECT_EQ(testing::stray_segment_files(fixture.dir().path(), meta.segments), std::vector<std::string>{});
  // A reader picks up the merged segments.
  ASSERT_TRUE(reader.reload());
  {
    LeasedItem searcher = reader.searcher();
    EXPECT_EQ(searcher->segment_readers().size(), meta.segments.size());
    uint64_t live = 0;
    for (const SegmentReader& segment : searcher->segment_readers()) live += segment.num_docs();
    EXPECT_EQ(live, expected.size());
  }
  size_t merges = 0;
  for (const std::string& line : log.lines_of("korvane::indexer::segment_updater")) {
    merges += line.starts_with("INFO korvane::indexer::segment_updater End merge ");
  }
  // Each commit adds one or two segments, and every merge takes eight.
  EXPECT_GE(merges, 8U);
}

}  // namespace
}  // namespace korvane
