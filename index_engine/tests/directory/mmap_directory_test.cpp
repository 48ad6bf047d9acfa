/*
 * Checks the directory that reads files by mapping them into memory, using real temporary folders.
 * Reads of one path share a cached mapping while some view of it lives, and the entry goes with
 * the last view; several tests compare owners or count entries to hold that rule, and one runs a
 * whole index through many commits. The others cover writing without replacing, atomic
 * replacement, the errors for paths that are missing or blocked, and locks, which end with their
 * guard while the lock file stays.
 */
#include "index_engine/directory/mmap_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "common/testing/temp_dir.h"
#include "index_engine/core/index.h"
#include "index_engine/indexer/index_writer.h"
#include "index_engine/reader/index_reader.h"
#include "index_engine/tests/directory/counter.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

using quelto::testing::read_file;
using quelto::testing::TempDir;
using quelto::testing::write_file;
using testing::as_bytes;

std::vector<std::string> folder_listing(const Path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

struct MmapDirectoryTest : ::testing::Test {
  TempDir dir;
  // Must stay below dir: members are initialised in the order of their declaration, and the folder
  // has to exist before it is opened.
  MmapDirectory directory = *MmapDirectory::open(dir.path());

  // Returns a copy of the content. The slice and its view are gone on return, so a read through
  // this helper leaves no mapping alive, which the cache tests count on.
  std::string read(const Path& path) {
    auto slice = directory.open_read(path);
    EXPECT_TRUE(slice) << (slice ? "" : slice.error().debug());
    return std::string(slice->read_bytes()->as_string_view());
  }
};

TEST(MmapDirectoryOpenTest, MissingPathAndFileAreRefused) {
  TempDir dir;
  auto missing = MmapDirectory::open(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), OpenDirectoryError(OpenDirectoryError::DoesNotExist{dir / "nope"}));
  write_file(dir / "file", "x");
  auto file = MmapDirectory::open(dir / "file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), OpenDirectoryError(OpenDirectoryError::NotADirectory{dir / "file"}));
}

TEST(MmapDirectoryOpenTest, RootIsCanonicalAndOpeningWritesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // The detour through ".." makes the argument differ from the canonical path, so a root stored as
  // given would fail the check.
  auto directory = MmapDirectory::open(dir / "sub" / ".." / "sub");
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->root_path(), std::filesystem::canonical(dir / "sub"));
  EXPECT_EQ(directory->debug(), "MmapDirectory(\"" + directory->root_path().string() + "\")");
  EXPECT_TRUE(folder_listing(dir / "sub").empty());
}

TEST_F(MmapDirectoryTest, WrittenFileReadsBack) {
  auto writer = directory.open_write("seg.idx");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_all("segment bytes"));
  ASSERT_TRUE(writer->finish());
  EXPECT_EQ(read("seg.idx"), "segment bytes");
  EXPECT_EQ(directory.exists("seg.idx"), true);
  EXPECT_EQ(directory.exists("other.idx"), false);
}

TEST_F(MmapDirectoryTest, EmptyFileGivesEmptyBytesWithoutAMapping) {
  write_file(dir / "empty", "");
  // mmap refuses a length of zero, so an empty file is served from the shared empty bytes. The
  // second round shows that the first left nothing behind that changes the answer.
  for (int i = 0; i < 2; ++i) {
    auto slice = directory.open_read("empty");
    ASSERT_TRUE(slice);
    EXPECT_TRUE(slice->is_empty());
    EXPECT_TRUE(slice->read_bytes()->shares_owner_with(OwnedBytes::empty()));
  }
}

TEST_F(MmapDirectoryTest, LiveMappingIsSharedAndHidesAReplacedFile) {
  write_file(dir / "f", "old content");
  auto first = directory.open_read("f");
  ASSERT_TRUE(first);
  // Holding these bytes keeps the mapping alive, and with it the cache entry that the second read
  // finds.
  const OwnedBytes first_bytes = *first->read_bytes();
  // The file is removed first so that the name gets a new file. Writing into the old one could
  // change the bytes under the live mapping.
  std::filesystem::remove(dir / "f");
  write_file(dir / "f", "new content!");

  auto second = directory.open_read("f");
  ASSERT_TRUE(second);
  const OwnedBytes second_bytes = *second->read_bytes();
  EXPECT_TRUE(second_bytes.shares_owner_with(first_bytes));
  EXPECT_EQ(second_bytes.as_string_view(), "old content");
}

TEST_F(MmapDirectoryTest, FileIsMappedAgainOnceEveryViewIsGone) {
  write_file(dir / "f", "old content");
  EXPECT_EQ(read("f"), "old content");
  // read() has already dropped its view, so no entry for "f" is left and the next read maps the
  // new file. Compare the test above, where a view is still held.
  std::filesystem::remove(dir / "f");
  write_file(dir / "f", "new content!");
  EXPECT_EQ(read("f"), "new content!");
}

// Files of fresh names, each read once and deleted, as segments come and go:
// the cache keeps an entry only while a view of the file lives.
TEST_F(MmapDirectoryTest, CacheEntriesLeaveWithTheirLastView) {
  write_file(dir / "kept", "kept bytes");
  const OwnedBytes kept = *directory.open_read("kept")->read_bytes();
  for (int i = 0; i < 50; ++i) {
    const std::string name = "segment" + std::to_string(i);
    write_file(dir / name, "bytes of " + name);
    EXPECT_EQ(read(name), "bytes of " + name);
    std::filesystem::remove(dir / name);
  }
  // The fifty segment files left no entries; the one that remains belongs to "kept", whose view is
  // still held.
  EXPECT_EQ(directory.num_cached_mappings(), 1u);
  // A second view shares the entry; the entry goes with the last one.
  std::optional<OwnedBytes> again(*directory.open_read("kept")->read_bytes());
  EXPECT_TRUE(again->shares_owner_with(kept));
  EXPECT_EQ(directory.num_cached_mappings(), 1u);
  // The entry must survive this, as the first view still uses it.
  again.reset();
  EXPECT_EQ(directory.num_cached_mappings(), 1u);
}

TEST_F(MmapDirectoryTest, CacheEntriesLeaveWithTheirLastViewAfterTheDirectoryIsGone) {
  write_file(dir / "f", "kept");
  OwnedBytes bytes = *directory.open_read("f")->read_bytes();
  // The assignment destroys the directory that made the mapping while bytes still holds a view, so
  // dropping the last view below has to work without that directory.
  directory = *MmapDirectory::open(dir.path());
  bytes = OwnedBytes::empty();
  EXPECT_EQ(directory.num_cached_mappings(), 0u);
}

// Many commits through a writer, a reader reloaded after each, and the
// garbage collection of the commits: the cache holds no more entries than
// there are files, and none once writer and reader are gone.
TEST(MmapDirectoryIndexTest, CacheStaysBoundedOverManyCommits) {
  TempDir dir;
  SchemaBuilder builder;
  const Field body = builder.add_text_field("body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true,
                                                                                   "default"}, true});
  ASSERT_TRUE(IndexBuilder().schema(std::move(builder).build()).create_in_dir(dir.path()));
  const MmapDirectory mmap = *MmapDirectory::open(dir.path());
  // The index works through a clone, and mmap stays with the test so that cached mappings can be
  // counted after the writer and the reader are gone.
  auto managed = ManagedDirectory::wrap(mmap.clone_boxed());
  ASSERT_TRUE(managed) << managed.error().debug();
  SegmentMetaInventory inventory;
  auto metas = load_metas(*managed, inventory);
  ASSERT_TRUE(metas) << metas.error().debug();
  // The index is assembled from the loaded metas so that it uses the directory made above; opening
  // the folder by path would give it a directory of its own.
  const Index index = Index::create_from_metas(std::move(*managed), *metas, std::move(inventory));
  {
    auto writer = writer_with_num_threads(index, 1, 20'000'000);
    ASSERT_TRUE(writer) << writer.error().debug();
    IndexReader reader = IndexReaderBuilder(index).reload_policy(ReloadPolicy::Manual).try_into_reader().value();
    for (int commit = 0; commit < 120; ++commit) {
      for (int d = 0; d < 3; ++d) {
        Document document;
        document.add(body, Value::str("word" + std::to_string(commit) + " common"));
        ASSERT_TRUE((*writer)->add_document(std::move(document)));
      }
      ASSERT_TRUE((*writer)->commit());
      // Under the manual policy the reader moves to the new commit only at this call. Without it
      // the reader would stay on its first state and hardly use the cache.
      ASSERT_TRUE(reader.reload());
      (void)reader.searcher();
    }
    writer->reset();  // waits for the merges it started
    // Once the merges are done, the reader has to let go of the segments they replaced. Views of
    // files already deleted would otherwise keep entries alive beyond the number of files.
    ASSERT_TRUE(reader.reload());
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_LE(mmap.num_cached_mappings(), files);
  }
  // The index itself is still alive here, so holding an index must not keep a mapping of its own.
  EXPECT_EQ(mmap.num_cached_mappings(), 0u);
}

TEST_F(MmapDirectoryTest, MappedBytesOutliveTheDirectoryAndTheFile) {
  write_file(dir / "f", "kept");
  OwnedBytes bytes = *directory.open_read("f")->read_bytes();
  directory = *MmapDirectory::open(dir.path());
  // Removing a file takes away its name only; the mapped content stays until it is unmapped, and
  // the bytes own the mapping. In "kept", positions 1 and 2 are "ep".
  std::filesystem::remove(dir / "f");
  EXPECT_EQ(bytes.slice(1, 3).as_string_view(), "ep");
}

TEST_F(MmapDirectoryTest, OpenReadOfMissingFileNamesTheFullPath) {
  auto missing = directory.open_read("missing");
  ASSERT_FALSE(missing);
  // open_read names the path with the root in front, while open_write, delete_file and atomic_read
  // report it as the caller gave it.
  EXPECT_EQ(missing.error(), OpenReadError(OpenReadError::FileDoesNotExist{directory.root_path() / "missing"}));
  auto in_missing_folder = directory.open_read("no/such");
  ASSERT_FALSE(in_missing_folder);
  // A missing parent folder is reported in the same way as a missing file.
  EXPECT_TRUE(std::holds_alternative<OpenReadError::FileDoesNotExist>(in_missing_folder.error().value));
}

TEST_F(MmapDirectoryTest, OpenWriteNeverReplacesAnExistingFile) {
  write_file(dir / "taken", "precious");
  auto writer = directory.open_write("taken");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), OpenWriteError(OpenWriteError::FileAlreadyExists{"taken"}));
  EXPECT_EQ(read_file(dir / "taken"), "precious");
}

TEST_F(MmapDirectoryTest, DeleteReportsMissingFiles) {
  write_file(dir / "f", "x");
  EXPECT_TRUE(directory.delete_file("f"));
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  // A missing file has an error of its own, so a caller such as a garbage collection can tell it
  // from a delete that was refused.
  auto again = directory.delete_file("f");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), DeleteError(DeleteError::FileDoesNotExist{"f"}));
}

TEST_F(MmapDirectoryTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(directory.atomic_write("meta.json", as_bytes("first")));
  ASSERT_TRUE(directory.atomic_write("meta.json", as_bytes("second")));
  EXPECT_EQ(read_file(dir / "meta.json"), "second");
  auto bytes = directory.atomic_read("meta.json");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "second");
  // A temporary file left behind by either write would appear in this listing.
  EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"meta.json"});
}

TEST_F(MmapDirectoryTest, FailedAtomicWriteLeavesNeitherAHalfFileNorATemporaryFile) {
  // A folder in the way makes the final rename fail.
  std::filesystem::create_directory(dir / "target");
  write_file(dir / "target" / "inside", "x");
  auto written = directory.atomic_write("target", as_bytes("content"));
  ASSERT_FALSE(written);
  EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"target"});
  // This fails for another reason, as the parent folder does not exist, and must leave the folder
  // just as clean.
  EXPECT_FALSE(directory.atomic_write("no/folder/file", as_bytes("content")));
  EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"target"});
}

TEST_F(MmapDirectoryTest, AtomicWriteToAPathWithoutParentIsInvalidInput) {
  auto written = directory.atomic_write("/", as_bytes("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), IoError(IoErrorKind::InvalidInput, "Path \"/\" does not have parent directory."));
}

TEST_F(MmapDirectoryTest, AtomicReadErrors) {
  auto missing = directory.atomic_read("meta.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), OpenReadError(OpenReadError::FileDoesNotExist{"meta.json"}));
  std::filesystem::create_directory(dir / "folder");
  auto folder = directory.atomic_read("folder");
  ASSERT_FALSE(folder);
  // The folder exists but cannot be read as a file, so it must not be reported as missing.
  EXPECT_TRUE(std::holds_alternative<OpenReadError::IoError>(folder.error().value));
}

TEST_F(MmapDirectoryTest, SyncFolder) { EXPECT_TRUE(directory.sync_folder()); }

TEST_F(MmapDirectoryTest, ExistsIsFalseWhenThePathCannotBeExamined) {
  write_file(dir / "plain", "x");
  // "plain" is a file, so looking up a child in it fails in the system. exists() answers false for
  // that instead of returning an error.
  EXPECT_EQ(directory.exists("plain/child"), false);
}

TEST_F(MmapDirectoryTest, ExistsIsFalseInsideAnUnreadableFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  std::filesystem::create_directory(dir / "closed");
  write_file(dir / "closed" / "f", "x");
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::none);
  EXPECT_EQ(directory.exists("closed/f"), false);
  // Gives the permissions back so that the folder can be emptied when the test cleans up.
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::owner_all);
}

TEST_F(MmapDirectoryTest, NonBlockingLockTakenTwiceInOneProcessIsBusy) {
  std::optional<std::expected<LockGuard, LockAcquireError>> first{directory.acquire_lock(LockFileSpec::writer_lock())};
  ASSERT_TRUE(*first);
  // Locks that belong to the process, such as POSIX fcntl record locks, would let this second call
  // through. Here each call competes on its own, even within one process.
  auto second = directory.acquire_lock(LockFileSpec::writer_lock());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_busy());
  EXPECT_EQ(EngineError::lock_failure(second.error()).display(), "Failed to acquire Lockfile: LockBusy. None");
  // A copy of the directory shares nothing that would let it in.
  auto from_copy = directory.clone_boxed()->acquire_lock(LockFileSpec::writer_lock());
  EXPECT_FALSE(from_copy);
  first.reset();
  // Releasing leaves the lock file in place. The lock is not the existence of the file, so a
  // leftover one does not stop the third call.
  EXPECT_TRUE(std::filesystem::exists(dir / ".korvane-writer.lock"));
  auto third = directory.acquire_lock(LockFileSpec::writer_lock());
  EXPECT_TRUE(third);
}

TEST_F(MmapDirectoryTest, BlockingLockWaitsForItsHolder) {
  std::optional<std::expected<LockGuard, LockAcquireError>> held{directory.acquire_lock(LockFileSpec::meta_lock())};
  ASSERT_TRUE(*held);
  std::atomic<bool> released = false;
  std::atomic<bool> acquired_after_release = false;
  testing::Counter started;
  std::thread waiter([&] {
    started.bump();
    auto guard = directory.acquire_lock(LockFileSpec::meta_lock());
    // The flag is read after the lock has been taken; read earlier, it would say nothing about the
    // order of the two.
    acquired_after_release = guard.has_value() && released.load();
  });
  ASSERT_TRUE(started.wait_for_at_least(1));
  // Has to come before the reset. Otherwise the waiter could get the lock and read the flag while
  // it is still false.
  released = true;
  held.reset();
  waiter.join();
  EXPECT_TRUE(acquired_after_release);
}

TEST_F(MmapDirectoryTest, LockFileInAMissingFolderIsAnIoError) {
  auto lock = directory.acquire_lock({"missing/.lock", false});
  ASSERT_FALSE(lock);
  // A busy answer would suggest that waiting helps, which it does not when the folder is missing.
  EXPECT_FALSE(lock.error().is_busy());
}

}  // namespace
}  // namespace korvane
