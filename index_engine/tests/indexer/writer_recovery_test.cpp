// What a writer finds when it opens an index that an earlier session left
// behind: temporary files of a writer killed during a replacement, segment
// files of a session that never committed (on a full disk, for one), and a
// folder it cannot write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "common/testing/temp_dir.h"
#include "index_engine/core/index.h"
#include "index_engine/directory/posix_file.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/tests/directory/scratch_mount.h"
#include "index_engine/tests/indexer/live_documents.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using quelto::testing::TempDir;
using testing::ScratchMount;

constexpr uint64_t kRecoveryBudget = 3'000'000;

Schema recovery_schema() {
  SchemaBuilder builder;
  builder.add_text_field("id", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}, true});
  builder.add_text_field("body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
  return std::move(builder).build();
}

Document recovery_document(const Index& index, const std::string& id, const std::string& body = "text") {
  Document document;
  document.add(*index.schema().get_field("id"), Value::str(id));
  document.add(*index.schema().get_field("body"), Value::str(body));
  return document;
}

Index create_recovery_index(const fs::path& folder) {
  fs::create_directories(folder);
  Result<Index> created = IndexBuilder().schema(recovery_schema()).create_in_dir(folder);
  if (!created) throw std::runtime_error(created.error().debug());
  return std::move(*created);
}

// Adds documents with these ids and commits them.
void commit_ids(const Index& index, const std::vector<std::string>& ids) {
  Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(index, 1, kRecoveryBudget);
  ASSERT_TRUE(writer) << writer.error().debug();
  for (const std::string& id : ids) ASSERT_TRUE((*writer)->add_document(recovery_document(index, id)));
  Result<Opstamp> committed = (*writer)->commit();
  ASSERT_TRUE(committed) << committed.error().debug();
}

// The ids of the live documents of the last commit, and the segment files
// no commit holds.
struct Committed {
  std::vector<std::string> ids;
  std::vector<std::string> stray;
};
Committed committed_state(const Index& index, const fs::path& folder) {
  Result<IndexMeta> meta = index.load_metas();
  if (!meta) throw std::runtime_error(meta.error().debug());
  Result<std::vector<std::string>> ids = testing::live_texts(index, meta->segments, *index.schema().get_field("id"));
  if (!ids) throw std::runtime_error(ids.error().debug());
  return {*ids, testing::stray_segment_files(folder, meta->segments)};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

TEST(WriterRecoveryTest, TheTemporaryFilesOfAKilledWriterGoWhenTheNextWriterTakesTheLock) {
  TempDir dir;
  const fs::path folder = dir / "idx";
  const Index index = create_recovery_index(folder);
  commit_ids(index, {"a"});
  // What a writer killed between creating its temporary file and renaming
  // it leaves, beside names that only look alike.
  const std::vector<std::string> left = {".tmpAb3dE9", ".tmp000000"};
  const std::vector<std::string> alike = {".tmpAb3dE", ".tmpAb3dE9x", ".tmp-b3dE9", "x.tmpAb3dE9", ".tmpAb3d_9"};
  for (const std::string& name : left) quelto::testing::write_file(folder / name, R"({"segments":[)");
  for (const std::string& name : alike) quelto::testing::write_file(folder / name, "kept");
  fs::create_directory(folder / ".tmpFolder");
  for (const std::string& name : left) EXPECT_TRUE(is_temp_file_name(name)) << name;
  for (const std::string& name : alike) EXPECT_FALSE(is_temp_file_name(name)) << name;

  // A reader takes no writer's lock and leaves them.
  Result<IndexReader> reader = IndexReaderBuilder(index).reload_policy(ReloadPolicy::Manual).try_into_reader();
  ASSERT_TRUE(reader) << reader.error().debug();
  for (const std::string& name : left) EXPECT_TRUE(fs::exists(folder / name)) << name;

  {
    Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(index, 1, kRecoveryBudget);
    ASSERT_TRUE(writer) << writer.error().debug();
    for (const std::string& name : left) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : alike) EXPECT_EQ(quelto::testing::read_file(folder / name), "kept") << name;
    EXPECT_TRUE(fs::is_directory(folder / ".tmpFolder"));
    ASSERT_TRUE((*writer)->add_document(recovery_document(index, "b")));
    ASSERT_TRUE((*writer)->commit());
  }
  EXPECT_EQ(committed_state(index, folder).ids, (std::vector<std::string>{"a", "b"}));
}

TEST(WriterRecoveryTest, FilesOfASessionThatNeverCommittedGoWhenTheNextWriterOpens) {
  TempDir dir;
  const fs::path folder = dir / "idx";
  const Index index = create_recovery_index(folder);
  commit_ids(index, {"a", "b"});
  {
    Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(index, 1, kRecoveryBudget);
    ASSERT_TRUE(writer) << writer.error().debug();
    ASSERT_TRUE((*writer)->add_document(recovery_document(index, "never committed")));
    // Its segment is written and handed over, then the session ends
    // without the commit, as when the meta file could not be written.
    Result<PreparedCommit> prepared = (*writer)->prepare_commit();
    ASSERT_TRUE(prepared) << prepared.error().debug();
  }
  ASSERT_FALSE(committed_state(index, folder).stray.empty()) << "the session left no files";
  const std::vector<std::string> before = names_in(folder);

  Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(index, 1, kRecoveryBudget);
  ASSERT_TRUE(writer) << writer.error().debug();
  const Committed after = committed_state(index, folder);
  EXPECT_EQ(after.stray, std::vector<std::string>{}) << "collected without a commit";
  EXPECT_EQ(after.ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_LT(names_in(folder).size(), before.size());
}

// Random words, so that the segments hardly compress.
std::string random_body(std::mt19937_64& random, size_t words) {
  std::string body;
  for (size_t w = 0; w < words; ++w) {
    if (w != 0) body += ' ';
    for (int c = 0; c < 8; ++c) body += static_cast<char>('a' + random() % 26);
  }
  return body;
}

// Writes a file outside the index until the disk is full.
void fill_disk(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

TEST(WriterRecoveryTest, AfterAFullDiskTheNextWriterFreesWhatNoCommitHoldsAndIndexingResumes) {
  TempDir dir;
  fs::create_directories(dir / "disk");
  ScratchMount disk;
  if (std::optional<std::string> why = disk.mount(dir / "disk", 4 << 20)) {
    GTEST_SKIP() << *why << " (a full disk needs a small file system of its own; the collection at a writer's "
                 << "opening is covered without one by FilesOfASessionThatNeverCommittedGoWhenTheNextWriterOpens)";
  }
  const fs::path folder = dir / "disk" / "idx";
  const Index index = create_recovery_index(folder);
  commit_ids(index, {"a", "b"});

  // A session that runs into the full disk: its segments are flushed until
  // a worker fails, and its commit fails.
  {
    Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(index, 1, kRecoveryBudget);
    ASSERT_TRUE(writer) << writer.error().debug();
    std::mt19937_64 random(7);
    for (int n = 0; n < 4000; ++n) {
      if (!(*writer)->add_document(recovery_document(index, "big " + std::to_string(n), random_body(random, 250))))
        break;
    }
    EXPECT_FALSE((*writer)->commit()) << "the disk never filled";
  }
  Committed left = committed_state(index, folder);
  EXPECT_EQ(left.ids, (std::vector<std::string>{"a", "b"})) << "the last commit stays readable";
  ASSERT_FALSE(left.stray.empty()) << "the failed session left no files";
  // Whatever room is left goes too: only what the index frees of its own
  // can let it go on.
  fill_disk(dir / "disk" / "filler");

  Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(index, 1, kRecoveryBudget);
  ASSERT_TRUE(writer) << writer.error().debug();
  ASSERT_TRUE((*writer)->add_document(recovery_document(index, "c")));
  Result<Opstamp> committed = (*writer)->commit();
  ASSERT_TRUE(committed) << committed.error().debug();
  left = committed_state(index, folder);
  EXPECT_EQ(left.ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(left.stray, std::vector<std::string>{});
}

uint64_t searchable_docs(const IndexReader& reader) {
  const LeasedItem searcher = reader.searcher();
  uint64_t docs = 0;
  for (const SegmentReader& segment : searcher->segment_readers()) docs += segment.num_docs();
  return docs;
}

TEST(WriterRecoveryTest, AReadOnlyIndexIsSearchedAndItsWriterIsToldTheFolderCannotBeWritten) {
  struct Case {
    const char* what;
    bool lock_files;  // a copied index may come without them
  };
  for (const Case c : {Case{"with its lock files", true}, Case{"without lock files", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "disk");
    ScratchMount disk;
    // Permission bits do not bind the superuser the tests run as; a
    // read-only mount binds everybody.
    if (std::optional<std::string> why = disk.mount(dir / "disk", 4 << 20)) {
      GTEST_SKIP() << *why << " (a read-only folder needs a mount; the fall-back of the lock file is covered by "
                   << "LockFileOpeningTest and LockFileTest)";
    }
    const fs::path folder = dir / "disk" / "idx";
    {
      const Index index = create_recovery_index(folder);
      commit_ids(index, {"a", "b"});
      ASSERT_TRUE(IndexReaderBuilder(index).reload_policy(ReloadPolicy::Manual).try_into_reader());
    }
    if (!c.lock_files) {
      fs::remove(folder / ".korvane-meta.lock");
      fs::remove(folder / ".korvane-writer.lock");
    }
    if (std::optional<std::string> why = disk.remount_read_only()) GTEST_SKIP() << *why;

    Result<Index> index = Index::open_in_dir(folder);
    ASSERT_TRUE(index) << index.error().debug();
    Result<IndexReader> reader = IndexReaderBuilder(*index).reload_policy(ReloadPolicy::Manual).try_into_reader();
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_EQ(searchable_docs(*reader), 2u);
    Result<void> reloaded = reader->reload();
    EXPECT_TRUE(reloaded) << reloaded.error().display();

    Result<std::unique_ptr<IndexWriter>> writer = writer_with_num_threads(*index, 1, kRecoveryBudget);
    ASSERT_FALSE(writer);
    ASSERT_EQ(writer.error().kind(), ErrorKind::LockFailure);
    const std::string text = writer.error().display();
    EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
    EXPECT_NE(text.find("the index folder is read-only or this process may not write it"), std::string::npos) << text;
    EXPECT_EQ(text.find("there is already an `IndexWriter`"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace korvane
