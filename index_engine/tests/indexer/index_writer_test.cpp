#include "index_engine/indexer/index_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "index_engine/tests/core/segment_fixture.h"

namespace korvane {
namespace {

using testing::IndexFixture;

constexpr uint64_t kBudget = 20'000'000;

class IndexWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<IndexWriter> open(size_t threads = 2, uint64_t budget = kBudget) {
    auto writer = writer_with_num_threads(fixture_.index(), threads, budget);
    EXPECT_TRUE(writer.has_value());
    return writer ? std::move(*writer) : nullptr;
  }
  Document doc(std::string_view tag, std::string_view title = "some title") const {
    Document document;
    document.add(fixture_.title(), Value::str(std::string(title)));
    document.add(fixture_.tag(), Value::str(std::string(tag)));
    return document;
  }
  IndexMeta saved() const { return load_metas(fixture_.index().directory(), fixture_.index().inventory()).value(); }
  uint32_t saved_live_docs() const {
    uint32_t live = 0;
    for (const SegmentMeta& meta : saved().segments) live += meta.num_docs();
    return live;
  }
  std::string meta_text() const {
    std::ifstream file(fixture_.dir() / "meta.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  IndexFixture fixture_;
};

TEST_F(IndexWriterTest, SecondWriterIsRefusedUntilTheFirstIsDropped) {
  auto first = open();
  auto second = writer_with_num_threads(fixture_.index(), 2, kBudget);
  ASSERT_FALSE(second.has_value());
  ASSERT_EQ(second.error().kind(), ErrorKind::LockFailure);
  EXPECT_TRUE(std::holds_alternative<LockAcquireError::LockBusy>(second.error().lock_failure().error.value));
  EXPECT_EQ(second.error().lock_failure().text->size(), 184U);
  first.reset();
  EXPECT_NE(open(), nullptr);
}

TEST_F(IndexWriterTest, BudgetBoundsAndThreadCount) {
  struct Case {
    size_t threads;
    uint64_t budget;
    std::optional<std::string> error;  // none: accepted
    uint64_t per_thread;
  };
  const Case cases[] = {
      {1, 2'999'999, "The memory arena in bytes per thread needs to be at least 3000000.", 0},
      {1, 3'000'000, std::nullopt, 3'000'000},
      {1, 4'293'967'295ULL, std::nullopt, 4'293'967'295ULL},
      {1, 4'293'967'296ULL, "The memory arena in bytes per thread cannot exceed 4293967295", 0},
      {2, 100'000'001, std::nullopt, 50'000'000},
      {2, 5'999'999, "The memory arena in bytes per thread needs to be at least 3000000.", 0},
  };
  for (const Case& c : cases) {
    auto writer = writer_with_num_threads(fixture_.index(), c.threads, c.budget);
    if (c.error) {
      ASSERT_FALSE(writer.has_value()) << c.budget;
      EXPECT_EQ(writer.error().text(), *c.error);
    } else {
      ASSERT_TRUE(writer.has_value()) << c.budget;
      EXPECT_EQ((*writer)->memory_budget_per_thread(), c.per_thread);
    }
  }
  // Zero threads is refused and leaves the lock free.
  EXPECT_FALSE(writer_with_num_threads(fixture_.index(), 0, kBudget).has_value());
  EXPECT_NE(open(), nullptr);
}

TEST_F(IndexWriterTest, OpstampsRiseAcrossCommitsAndReachTheMetaFile) {
  fixture_.commit({}, 10);
  auto writer = open();
  EXPECT_EQ(writer->add_document(doc("a")).value(), 10U);
  EXPECT_EQ(writer->delete_term(Term::from_field_text(fixture_.tag(), "z")), 11U);
  // Every consideration of merges takes a stamp too: the one after the new
  // segment (12) and the one ending each commit.
  const Opstamp committed = writer->commit().value();
  EXPECT_EQ(committed, 13U);
  EXPECT_EQ(saved().opstamp, 13U);
  // A commit with nothing new still takes a stamp.
  EXPECT_EQ(writer->commit().value(), 15U);
  EXPECT_EQ(writer->add_document(doc("b")).value(), 17U);
  EXPECT_EQ(writer->commit().value(), 19U);
  EXPECT_EQ(saved_live_docs(), 2U);
}

TEST_F(IndexWriterTest, DeleteThenAddKeepsTheNewDocument) {
  auto writer = open();
  ASSERT_TRUE(writer->add_document(doc("x")));
  ASSERT_TRUE(writer->add_document(doc("y")));
  ASSERT_TRUE(writer->commit());
  writer->delete_term(Term::from_field_text(fixture_.tag(), "x"));
  ASSERT_TRUE(writer->add_document(doc("x")));
  const Opstamp opstamp = writer->commit().value();
  EXPECT_EQ(saved_live_docs(), 2U);
  // The older segment lost its "x" and got a delete file named by the commit.
  bool found = false;
  for (const SegmentMeta& meta : saved().segments) {
    if (!meta.has_deletes()) continue;
    found = true;
    EXPECT_EQ(meta.deletes()->num_deleted_docs, 1U);
    const std::string name = meta.id().uuid_string() + "." + std::to_string(opstamp) + ".del";
    EXPECT_TRUE(std::filesystem::exists(fixture_.dir() / name)) << name;
  }
  EXPECT_TRUE(found);
}

TEST_F(IndexWriterTest, RejectedDocumentIsRefusedAloneAndTheRestCommit) {
  auto writer = open();
  ASSERT_TRUE(writer->add_document(doc("a")));
  Document bad;
  bad.add(fixture_.size(), Value::str("not a number"));
  const Result<Opstamp> refused = writer->add_document(std::move(bad));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::SchemaError);
  ASSERT_TRUE(writer->add_document(doc("b")));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(saved_live_docs(), 2U);
}

TEST_F(IndexWriterTest, DroppingUncommittedWorkLeavesTheMetaFileAndFreesTheLock) {
  auto writer = open();
  ASSERT_TRUE(writer->add_document(doc("a")));
  ASSERT_TRUE(writer->commit());
  const std::string before = meta_text();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(writer->add_document(doc("lost")));
  writer.reset();
  EXPECT_EQ(meta_text(), before);
  EXPECT_NE(open(), nullptr);
}

TEST_F(IndexWriterTest, CommitAfterTheUpdaterIsKilledFails) {
  auto writer = open();
  writer->segment_updater()->kill();
  const Result<Opstamp> commit = writer->commit();
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().text(), "Segment updater killed");
}

TEST_F(IndexWriterTest, FailedCommitPreparationRestoresTheWorkersAndLaterWorkCommits) {
  auto writer = open(2);
  ASSERT_TRUE(writer->add_document(doc("a")));
  ASSERT_TRUE(writer->commit());
  // With the folder gone a worker cannot create its segment and ends with
  // the error, which the next preparation reports.
  const std::filesystem::path folder = fixture_.dir().path();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(writer->add_document(doc("lost")));
  const Result<PreparedCommit> failed = writer->prepare_commit();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(writer->num_workers(), 2U);
  std::filesystem::create_directories(folder);
  // More than one channel's worth: with no worker left this would block.
  for (int i = 0; i < 10'050; ++i) ASSERT_TRUE(writer->add_document(doc("later")));
  ASSERT_TRUE(writer->commit());
  // The first commit's segment is still registered; the lost document is not.
  EXPECT_EQ(saved_live_docs(), 1U + 10'050U);
}

}  // namespace
}  // namespace korvane
