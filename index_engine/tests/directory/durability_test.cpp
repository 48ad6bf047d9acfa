// What reaches the disk: the syncs that finishing a file, replacing a file
// atomically, registering managed files and collecting garbage ask the
// operating system for, seen at the system call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "index_engine/directory/managed_directory.h"
#include "index_engine/directory/mmap_directory.h"
#include "index_engine/tests/directory/sync_recorder.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

using quelto::testing::read_file;
using quelto::testing::TempDir;
using testing::as_bytes;
using testing::SyncEvent;
using testing::SyncRecorder;

struct DurabilityTest : ::testing::Test {
  TempDir dir;
  // Event paths are compared with this one, so it is made canonical in case the temporary folder
  // is reached through a symbolic link.
  Path root = std::filesystem::canonical(dir.path());
  MmapDirectory mmap = *MmapDirectory::open(dir.path());

  // "folder", or the file's name and size; temporary files as ".tmp*".
  std::vector<std::string> described(const std::vector<SyncEvent>& events) const {
    std::vector<std::string> out;
    for (const SyncEvent& event : events) {
      if (event.is_folder) {
        out.push_back(event.path == root ? "folder" : "other folder " + event.path.string());
        continue;
      }
      // A file directly in the root is shown by name alone; one elsewhere keeps its full path, so
      // an unexpected sync stands out in a failed comparison.
      std::string name = event.path.parent_path() == root ? event.path.filename().string() : event.path.string();
      // Temporary names vary from run to run: ".tmp" and six more characters, 10 in all. They are
      // folded into one fixed text so that the lists can be compared.
      if (name.starts_with(".tmp") && name.size() == 10) name = ".tmp*";
      out.push_back(name + " " + std::to_string(event.size));
    }
    return out;
  }

  ManagedDirectory managed() const { return *ManagedDirectory::wrap(mmap.clone_boxed()); }
};

using Events = std::vector<std::string>;

TEST_F(DurabilityTest, FinishSyncsTheFileAfterItsLastByte) {
  const std::string body(20000, 'b');  // more than the write buffer holds
  SyncRecorder recorder;
  {
    auto writer = mmap.open_write("seg.idx");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_all(body));
    // Most of the body has already left the buffer here, yet no sync was asked for; that is left
    // to finish(). The size of 20000 in the event below shows that the sync came after the last
    // byte.
    EXPECT_EQ(described(recorder.events()), Events{});
    ASSERT_TRUE(writer->finish());
  }
  EXPECT_EQ(described(recorder.events()), Events{"seg.idx 20000"});
}

TEST_F(DurabilityTest, UnfinishedFileIsNeverSynced) {
  SyncRecorder recorder;
  {
    auto writer = mmap.open_write("seg.idx");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_all("partial"));
  }
  EXPECT_EQ(read_file(dir / "seg.idx"), "partial");
  // Dropping the writer put the buffered bytes into the file but did not sync them, so they may
  // not survive a power loss.
  EXPECT_EQ(described(recorder.events()), Events{});
}

TEST_F(DurabilityTest, AtomicWriteSyncsTheTemporaryFileThenTheFolderAfterTheRename) {
  SyncRecorder recorder;
  ASSERT_TRUE(mmap.atomic_write("meta.json", as_bytes("{\"a\":1}")));
  // The content is synced before the new name can point to it, and the folder sync then makes the
  // rename itself durable. The rename leaves no event of its own.
  EXPECT_EQ(described(recorder.events()), (Events{".tmp* 7", "folder"}));
  EXPECT_EQ(read_file(dir / "meta.json"), "{\"a\":1}");
}

TEST_F(DurabilityTest, ManagedFileIsSyncedWithItsFooterAndItsRegistrationFirst) {
  ManagedDirectory m = managed();
  // This uses up the extra folder sync of the first registration before recording starts, so the
  // events below show only what a later registration costs.
  ASSERT_TRUE(m.atomic_write("meta.json", as_bytes("{}")));
  const std::string body(20000, 'b');
  SyncRecorder recorder;
  auto writer = m.open_write("seg.idx");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_all(body));
  ASSERT_TRUE(writer->finish());

  const std::string listed = read_file(dir / ".managed.json");
  // The expected sizes are read back from the disk, which keeps the test independent of the
  // footer's length and the list's layout.
  const auto on_disk = std::filesystem::file_size(dir / "seg.idx");
  EXPECT_GT(on_disk, body.size());  // the footer follows the body
  EXPECT_EQ(described(recorder.events()),
            (Events{".tmp* " + std::to_string(listed.size()), "folder", "seg.idx " + std::to_string(on_disk)}));
}

TEST_F(DurabilityTest, OnlyTheFirstRegistrationAddsAFolderSync) {
  ManagedDirectory m = managed();
  {
    SyncRecorder recorder;
    ASSERT_TRUE(m.atomic_write("a", as_bytes("1")));
    // Saving the list, the first registration's folder sync, writing "a".
    EXPECT_EQ(described(recorder.events()), (Events{".tmp* 6", "folder", "folder", ".tmp* 1", "folder"}));
  }
  SyncRecorder recorder;
  ASSERT_TRUE(m.atomic_write("b", as_bytes("2")));
  // The list has grown from ["a"] and a newline, 6 bytes, to ["a","b"] and a newline, 10 bytes.
  // Saving it and writing "b" each take a temporary file and a folder sync, four events against
  // five the first time.
  EXPECT_EQ(described(recorder.events()), (Events{".tmp* 10", "folder", ".tmp* 1", "folder"}));
}

TEST_F(DurabilityTest, CollectionSyncsTheFolderAfterDeletingThenSavesTheList) {
  ManagedDirectory m = managed();
  for (const char* name : {"live", "dead"}) ASSERT_TRUE(m.atomic_write(name, as_bytes("x")));
  {
    SyncRecorder recorder;
    auto result = m.garbage_collect([] { return PathSet{"live"}; });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->deleted, std::vector<Path>{"dead"});
    EXPECT_FALSE(std::filesystem::exists(dir / "dead"));
    EXPECT_EQ(read_file(dir / ".managed.json"), "[\"live\"]\n");
    // The first folder sync makes the deletion durable before the list forgets the file. In the
    // other order a crash could bring "dead" back with no entry in the list, and a later
    // collection would not know of it.
    EXPECT_EQ(described(recorder.events()), (Events{"folder", ".tmp* 9", "folder"}));
  }
  // Nothing to delete, nothing to sync.
  SyncRecorder recorder;
  // With nothing deleted the list is unchanged and is not saved again.
  ASSERT_TRUE(m.garbage_collect([] { return PathSet{"live"}; }));
  EXPECT_EQ(described(recorder.events()), Events{});
}

}  // namespace
}  // namespace korvane
