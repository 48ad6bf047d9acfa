/*
 * Checks the directory wrapper that lists the files it manages in ".managed.json", puts a footer
 * on files written through open_write and deletes managed files that are no longer wanted. The
 * fixture puts ManagedDirectory on top of ProbedDirectory, which forwards to a real MmapDirectory
 * in a temporary folder; the shared Probe counts syncs and injects failures while a test runs. A
 * path is registered and the list saved before its file is created, and a failed creation takes
 * the registration back. Several tests compare the list in memory with the one on disk, because
 * the two must agree after a failure too.
 */
#include "index_engine/directory/managed_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "common/json/reader.h"
#include "common/testing/temp_dir.h"
#include "index_engine/directory/footer.h"
#include "index_engine/directory/mmap_directory.h"
#include "index_engine/tests/directory/counter.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

using quelto::testing::read_file;
using quelto::testing::TempDir;
using quelto::testing::write_file;
using testing::as_bytes;

// What the forwarding directory below counts and which failures it injects.
struct Probe {
  // Counts attempts, so a sync that is made to fail is included.
  int syncs = 0;
  // Compared with the path just as the caller passes it, without the folder in front.
  std::set<Path> undeletable;
  std::optional<LockAcquireError> lock_error;
  // Saves of ".managed.json" to let through before the failing ones.
  std::optional<int> saves_before_failure;
  // Not used up by a failure: each sync fails until the test clears it.
  std::optional<IoError> sync_error;
};

// Serves as both the injected and the expected error, so an equal result shows that it was passed
// on unchanged.
const IoError kDiskFull(IoErrorKind::StorageFull, "disk full");

// An `MmapDirectory` that counts folder syncs and can refuse deletes, locks,
// saves of the managed file and folder syncs.
class ProbedDirectory final : public Directory {
 public:
  // The probe is shared with the test, which can go on changing it after this directory has been
  // moved into the wrapper.
  ProbedDirectory(MmapDirectory inner, std::shared_ptr<Probe> probe)
      : inner_(std::move(inner)), probe_(std::move(probe)) {}

  // A clone copies the pointer to the probe, so syncs made through it land in the same count and
  // the same failures apply.
  std::unique_ptr<Directory> clone_boxed() const override { return std::make_unique<ProbedDirectory>(*this); }
  std::string debug() const override { return inner_.debug(); }
  std::expected<std::shared_ptr<const ByteSource>, OpenReadError> open_byte_source(const Path& p) const override {
    return inner_.open_byte_source(p);
  }
  std::expected<void, DeleteError> delete_file(const Path& p) const override {
    // The refusal comes before the inner delete, so the file stays on disk and a later collection
    // can try again.
    if (probe_->undeletable.contains(p)) {
      return std::unexpected(DeleteError::IoError{IoError(IoErrorKind::PermissionDenied, "refused"), p});
    }
    return inner_.delete_file(p);
  }
  std::expected<bool, OpenReadError> exists(const Path& p) const override { return inner_.exists(p); }
  std::expected<BufferedFileWriter, OpenWriteError> open_write(const Path& p) const override {
    return inner_.open_write(p);
  }
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const Path& p) const override {
    return inner_.atomic_read(p);
  }
  IoResult<void> atomic_write(const Path& p, std::span<const uint8_t> bytes) const override {
    // Counts down the saves that may pass. With 1, the first save goes through and leaves 0, and
    // later ones fail until the field is reset; with 0, the next one fails. Writes to other paths
    // are not limited.
    if (p == ".managed.json" && probe_->saves_before_failure) {
      if (*probe_->saves_before_failure == 0) return std::unexpected(kDiskFull);
      --*probe_->saves_before_failure;
    }
    return inner_.atomic_write(p, bytes);
  }
  IoResult<void> sync_folder() const override {
    ++probe_->syncs;
    if (probe_->sync_error) return std::unexpected(*probe_->sync_error);
    return inner_.sync_folder();
  }
  std::expected<LockGuard, LockAcquireError> acquire_lock(const LockFileSpec& lock) const override {
    if (probe_->lock_error) return std::unexpected(*probe_->lock_error);
    return inner_.acquire_lock(lock);
  }
  Result<WatchSubscription> watch(WatchCallback callback) const override { return inner_.watch(std::move(callback)); }

 private:
  MmapDirectory inner_;
  std::shared_ptr<Probe> probe_;
};

struct ManagedDirectoryTest : ::testing::Test {
  TempDir dir;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();

  // Each call opens the folder afresh and reads the managed file again, as a restart would, while
  // the probe keeps its counts and failures.
  Result<ManagedDirectory> wrap() {
    return ManagedDirectory::wrap(std::make_unique<ProbedDirectory>(*MmapDirectory::open(dir.path()), probe));
  }
  ManagedDirectory managed() {
    auto m = wrap();
    EXPECT_TRUE(m) << m.error().display();
    return std::move(*m);
  }
  // finish() is what appends the footer, so files made here can be read back through open_read. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  void write_through(const ManagedDirectory& m, const Path& path, std::string_view content) {
    auto writer = m.open_write(path);
    ASSERT_TRUE(writer) << writer.error().debug();
    ASSERT_TRUE(writer->write_all(content));
    ASSERT_TRUE(writer->finish());
  }
  // The paths listed in ".managed.json", as read from disk.
  std::set<std::string> listed() {
    const std::string text = read_file(dir / ".managed.json");
    EXPECT_EQ(text.back(), '\n');
    auto value = quelto::json::parse(text);
    EXPECT_TRUE(value);
    // A set, so that tests do not depend on the order in which the paths were saved.
    std::set<std::string> out;
    for (const auto& item : value->items) out.insert(item.string);
    return out;
  }
};

TEST_F(ManagedDirectoryTest, NewFolderStartsEmptyAndWritesNothing) {
  ManagedDirectory m = managed();
  // Wrapping an empty folder must not create the managed file; it first appears when a path is
  // registered.
  EXPECT_TRUE(m.managed_paths().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / ".managed.json"));
  EXPECT_EQ(probe->syncs, 0);
}

TEST_F(ManagedDirectoryTest, RegisteredPathsRoundTripThroughTheManagedFile) {
  {
    ManagedDirectory m = managed();
    write_through(m, "a.idx", "A");
    ASSERT_TRUE(m.atomic_write("meta.json", as_bytes("{}")));
    // The quote has to be escaped when the list is saved as JSON and restored when it is parsed.
    // The scope ends before the checks, so they work from the file and not from this object.
    write_through(m, "quote\"d.idx", "Q");
  }
  EXPECT_EQ(listed(), (std::set<std::string>{"a.idx", "meta.json", "quote\"d.idx"}));
  EXPECT_EQ(managed().managed_paths(), (PathSet{"a.idx", "meta.json", "quote\"d.idx"}));
}

TEST_F(ManagedDirectoryTest, ManagedFileWithRepeatsAndInvalidUtf8IsRead) {
  // The repeated "a" collapses into one path. The lone byte FF is not valid UTF-8 and becomes the
  // replacement character, whose encoding is EF BF BD. White space after the array is accepted.
  write_file(dir / ".managed.json", "[\"a\",\"a\",\"b\xFF\"]  \n");
  EXPECT_EQ(managed().managed_paths(), (PathSet{"a", "b\xEF\xBF\xBD"}));
}

TEST_F(ManagedDirectoryTest, CorruptManagedFileIsDataCorruption) {
  write_file(dir / ".managed.json", "[");
  auto m = wrap();
  ASSERT_FALSE(m);
  const EngineError& error = m.error();
  ASSERT_EQ(error.kind(), ErrorKind::DataCorruption);
  const std::string json_debug = quelto::json::parse("[").error().debug();
  EXPECT_EQ(json_debug, "Error(\"EOF while parsing a list\", line: 1, column: 1)");
  // The parser's debug text goes into the message whole, so the position of the problem is
  // reported along with the file name.
  EXPECT_EQ(error.data_corruption(),
            (DataCorruption{Path(".managed.json"), "Managed file cannot be deserialized: " + json_debug + ". "}));
  EXPECT_EQ(error.display(), "Data corrupted: 'Data corruption (in file `\".managed.json\"`): Managed file cannot be "
                             "deserialized: Error(\"EOF while parsing a list\", line: 1, column: 1). .'");
}

TEST_F(ManagedDirectoryTest, UnreadableManagedFileIsAnOpenReadError) {
  // A folder of this name exists but cannot be read as a file. Taking that for a missing list
  // would start with an empty set and forget the files already managed.
  std::filesystem::create_directory(dir / ".managed.json");
  auto m = wrap();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), ErrorKind::OpenReadError);
}

TEST_F(ManagedDirectoryTest, DotPathsAreNeverRegistered) {
  ManagedDirectory m = managed();
  // A path that begins with a dot is written as usual but stays off the list, so a first write of
  // this kind does not even create the managed file.
  ASSERT_TRUE(m.atomic_write(".hidden", as_bytes("x")));
  write_through(m, ".tmpfile", "x");
  EXPECT_TRUE(m.managed_paths().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / ".managed.json"));
}

TEST_F(ManagedDirectoryTest, OnlyTheFirstRegistrationSyncsTheFolder) {
  ManagedDirectory m = managed();
  ASSERT_TRUE(m.atomic_write("one", as_bytes("1")));
  EXPECT_EQ(probe->syncs, 1);
  ASSERT_TRUE(m.atomic_write("two", as_bytes("2")));
  // Only the first registration, which creates the managed file, syncs the folder. Adding "two"
  // replaces that file, and "one" is already managed, so the count stays at 1.
  ASSERT_TRUE(m.atomic_write("one", as_bytes("1")));
  EXPECT_EQ(probe->syncs, 1);
}

TEST_F(ManagedDirectoryTest, FailedCreationOfANewPathUnregistersIt) {
  write_file(dir / "foreign", "not ours");
  ManagedDirectory m = managed();
  ASSERT_TRUE(m.atomic_write("meta.json", as_bytes("{}")));
  // The path is registered before the creation is tried, so the failure has to undo it. If
  // "foreign" stayed on the list, the collection below would delete a file that this directory did
  // not make.
  auto writer = m.open_write("foreign");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), OpenWriteError(OpenWriteError::FileAlreadyExists{"foreign"}));
  EXPECT_EQ(m.managed_paths(), PathSet{"meta.json"});
  EXPECT_EQ(listed(), std::set<std::string>{"meta.json"});
  // A collection that keeps nothing alive leaves the foreign file alone.
  ASSERT_TRUE(m.garbage_collect([] { return PathSet{}; }));
  EXPECT_EQ(read_file(dir / "foreign"), "not ours");
}

TEST_F(ManagedDirectoryTest, RegistrationThatCannotBeSavedLeavesNothingManaged) {
  // Through either way of writing: the call fails, nothing is written, and
  // the next save does not list the path either.
  const struct {
    const char* path;
    std::function<std::optional<std::string>(const ManagedDirectory&, const Path&)> write;  // the error
  } ways[] = {
      {"by_open_write",
       [](const ManagedDirectory& m, const Path& path) -> std::optional<std::string> {
         auto writer = m.open_write(path);
         if (writer) return std::nullopt;
         EXPECT_EQ(writer.error(), OpenWriteError(OpenWriteError::IoError{kDiskFull, path}));
         return writer.error().debug();
       }},
      {"by_atomic_write",
       [](const ManagedDirectory& m, const Path& path) -> std::optional<std::string> {
         auto written = m.atomic_write(path, as_bytes("x"));
         if (written) return std::nullopt;
         EXPECT_EQ(written.error(), kDiskFull);
         return written.error().message();
       }},
  };
  ManagedDirectory m = managed();
  ASSERT_TRUE(m.atomic_write("meta.json", as_bytes("{}")));
  // Grows by one path in each round, as the set in memory carries over from one way of writing to
  // the next.
  std::set<std::string> saved = {"meta.json"};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.path);
    probe->saves_before_failure = 0;
    EXPECT_TRUE(way.write(m, way.path).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / way.path));
    EXPECT_EQ(m.managed_paths(), PathSet(saved.begin(), saved.end()));

    probe->saves_before_failure.reset();
    const std::string other = std::string("other_") + way.path;
    // A successful save writes the whole set, so a path left behind in memory by the failed call
    // would show up on disk here.
    ASSERT_TRUE(m.atomic_write(other, as_bytes("o")));
    saved.insert(other);
    EXPECT_EQ(listed(), saved);
  }
}

TEST_F(ManagedDirectoryTest, FirstRegistrationWhoseFolderSyncFailsIsTakenBack) {
  ManagedDirectory m = managed();
  probe->sync_error = IoError(IoErrorKind::Other, "sync failed");
  auto writer = m.open_write("seg.idx");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), OpenWriteError(OpenWriteError::IoError{*probe->sync_error, "seg.idx"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "seg.idx"));
  EXPECT_TRUE(m.managed_paths().empty());
  // The managed file exists by now but holds an empty list, unlike in a folder where nothing was
  // ever registered.
  EXPECT_TRUE(listed().empty());
}

TEST_F(ManagedDirectoryTest, TakingBackARegistrationHonoursAFailedSave) {
  write_file(dir / "foreign", "not ours");
  ManagedDirectory m = managed();
  ASSERT_TRUE(m.atomic_write("meta.json", as_bytes("{}")));
  // The registration of "foreign" is saved; saving its removal fails.
  probe->saves_before_failure = 1;
  auto writer = m.open_write("foreign");
  ASSERT_FALSE(writer);
  // The caller is told of the failed save and not that the file already exists, because the path
  // could not be taken off the list.
  EXPECT_EQ(writer.error(), OpenWriteError(OpenWriteError::IoError{kDiskFull, "foreign"}));
  // The set still matches the file on disk, which lists the path.
  EXPECT_EQ(m.managed_paths(), (PathSet{"meta.json", "foreign"}));
  EXPECT_EQ(listed(), (std::set<std::string>{"meta.json", "foreign"}));
  EXPECT_EQ(read_file(dir / "foreign"), "not ours");
}

TEST_F(ManagedDirectoryTest, FailedCreationKeepsAPathThatWasManagedBefore) {
  ManagedDirectory m = managed();
  write_through(m, "seg.idx", "ours");
  // Only a path that the failing call itself registered is taken back. Dropping "seg.idx" here
  // would leave a file of ours that no collection would find.
  EXPECT_FALSE(m.open_write("seg.idx"));
  EXPECT_EQ(m.managed_paths(), PathSet{"seg.idx"});
}

TEST_F(ManagedDirectoryTest, WrittenFileReadsBackWithoutItsFooter) {
  ManagedDirectory m = managed();
  write_through(m, "seg.idx", "segment body");
  auto body = m.open_read("seg.idx");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->read_bytes()->as_string_view(), "segment body");
  auto source = m.open_byte_source("seg.idx");
  ASSERT_TRUE(source);
  // The length is that of the body alone: "segment body" has 12 characters, and the footer is not
  // counted.
  EXPECT_EQ((*source)->len(), 12u);

  const std::string raw = read_file(dir / "seg.idx");
  EXPECT_EQ(raw.substr(0, 12), "segment body");
  // The record follows the body directly, so it begins at offset 12 of the raw file.
  EXPECT_EQ(raw.substr(12, 12), "{\"version\":{");
  EXPECT_EQ(m.validate_checksum("seg.idx"), true);
}

TEST_F(ManagedDirectoryTest, UnfinishedFileHasNoFooter) {
  ManagedDirectory m = managed();
  {
    // Leaving the scope without finish() still writes out the content but appends no footer, which
    // marks the file as incomplete to open_read.
    auto writer = m.open_write("seg.idx");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_all("partial content"));
  }
  EXPECT_EQ(read_file(dir / "seg.idx"), "partial content");
  auto body = m.open_read("seg.idx");
  ASSERT_FALSE(body);
  const auto* io = std::get_if<OpenReadError::IoError>(&body.error().value);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->filepath, "seg.idx");
  // The 15 characters are enough to read a trailer from, so the file fails on the magic number
  // with InvalidData and not as too short.
  EXPECT_EQ(io->io_error.kind(), IoErrorKind::InvalidData);
}

TEST_F(ManagedDirectoryTest, OtherIndexFormatIsIncompatible) {
  // One format below and one above the 4 that FooterWriter puts into its footers; older and newer
  // files are refused alike.
  for (uint32_t format : {3u, 5u}) {
    const std::string name = "v" + std::to_string(format);
    std::string content = "body" + Footer{{0, 21, 1, format}, 0}.to_json();
    // The content is "body" and the record at this point, so taking off the 4 body bytes leaves
    // the length of the record.
    const uint32_t json_length = static_cast<uint32_t>(content.size() - 4);
    for (uint32_t v : {json_length, 1337u}) content.append(reinterpret_cast<const char*>(&v), 4);
    write_file(dir / name, content);
    auto read = managed().open_read(name);
    ASSERT_FALSE(read);
    const Incompatibility expected = Incompatibility::IndexMismatch{library_version(), {0, 21, 1, format}};
    EXPECT_EQ(read.error(), OpenReadError(OpenReadError::IncompatibleIndex{expected}));
    // Turning the read error into an engine error keeps the incompatibility as a kind of its own
    // instead of a general read error.
    EXPECT_EQ(EngineError(read.error()).kind(), ErrorKind::IncompatibleIndex);
  }
}

TEST_F(ManagedDirectoryTest, CollectionDeletesTheDeadAndCountsMissingFilesAsDeleted) {
  ManagedDirectory m = managed();
  write_through(m, "live", "1");
  write_through(m, "dead", "2");
  write_through(m, "gone", "3");
  // Removed without telling the directory, which still lists it. Counting it as deleted takes it
  // off the list; as a failure it would come up again in each collection.
  std::filesystem::remove(dir / "gone");
  int provider_calls = 0;
  auto result = m.garbage_collect([&] {
    ++provider_calls;
    return PathSet{"live", "meta.json"};
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(provider_calls, 1);
  EXPECT_EQ(std::set<Path>(result->deleted.begin(), result->deleted.end()), (std::set<Path>{"dead", "gone"}));
  EXPECT_TRUE(result->failed.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "dead"));
  EXPECT_TRUE(std::filesystem::exists(dir / "live"));
  // "meta.json" was named as alive but never registered. The provider's answer only protects paths
  // and does not add them to the list.
  EXPECT_EQ(listed(), std::set<std::string>{"live"});
  EXPECT_EQ(m.managed_paths(), PathSet{"live"});
}

TEST_F(ManagedDirectoryTest, UndeletableFilesFailAndStayManaged) {
  ManagedDirectory m = managed();
  write_through(m, "a", "1");
  write_through(m, "b", "2");
  probe->undeletable = {"a", "b"};
  const std::string before = read_file(dir / ".managed.json");
  const int syncs_before = probe->syncs;
  auto result = m.garbage_collect([] { return PathSet{}; });
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->deleted.empty());
  EXPECT_EQ(std::set<Path>(result->failed.begin(), result->failed.end()), (std::set<Path>{"a", "b"}));
  // With nothing deleted the list has not changed, so the collection neither saves it nor syncs
  // the folder.
  EXPECT_EQ(read_file(dir / ".managed.json"), before);
  EXPECT_EQ(probe->syncs, syncs_before);

  probe->undeletable.clear();
  // The retry can succeed only because the failed paths stayed on the list.
  auto retry = m.garbage_collect([] { return PathSet{}; });
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->deleted.size(), 2u);
}

TEST_F(ManagedDirectoryTest, CollectionThatCannotTakeTheMetaLockDeletesNothing) {
  ManagedDirectory m = managed();
  write_through(m, "a", "1");
  probe->lock_error = LockAcquireError::IoError{IoError(IoErrorKind::Other, "no lock")};
  bool asked = false;
  auto result = m.garbage_collect([&] {
    asked = true;
    return PathSet{};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), EngineError::lock_failure(*probe->lock_error));
  // The lock comes before the question of what is alive: without it the provider is not called,
  // and no file is touched.
  EXPECT_FALSE(asked);
  EXPECT_TRUE(std::filesystem::exists(dir / "a"));
}

TEST_F(ManagedDirectoryTest, CollectionWaitsForAHeldMetaLock) {
  ManagedDirectory m = managed();
  write_through(m, "a", "1");
  ManagedDirectory copy(m);
  // Wrapped in an optional so that reset() can release the lock at a chosen moment, before the end
  // of the scope.
  std::optional<std::expected<LockGuard, LockAcquireError>> held{m.acquire_lock(LockFileSpec::meta_lock())};
  ASSERT_TRUE(*held);
  std::atomic<bool> released = false;
  std::atomic<bool> asked_after_release = false;
  testing::Counter started;
  std::thread collector([&] {
    // Tells that the thread runs, not that it already waits for the lock; the checks below hold in
    // either case.
    started.bump();
    (void)copy.garbage_collect([&] {
      asked_after_release = released.load();
      return PathSet{};
    });
  });
  ASSERT_TRUE(started.wait_for_at_least(1));
  // Set before the guard is let go. The other way round, the collection could take the lock in
  // between, read false and fail the test although it had waited.
  released = true;
  held.reset();
  collector.join();
  EXPECT_TRUE(asked_after_release);
  // The collection ran on the copy, but both objects share one set of managed paths, so the
  // removal of "a" is visible here.
  EXPECT_TRUE(m.managed_paths().empty());
}

TEST_F(ManagedDirectoryTest, CopiesShareTheManagedPaths) {
  ManagedDirectory m = managed();
  std::unique_ptr<Directory> copy = m.clone_boxed();
  ASSERT_TRUE(copy->atomic_write("x", as_bytes("1")));
  EXPECT_EQ(m.managed_paths(), PathSet{"x"});
  // The root is shown in canonical form, so the expected text has to resolve the temporary
  // folder's path in the same way.
  EXPECT_EQ(m.debug(), "ManagedDirectory { directory: MmapDirectory(\"" +
                           std::filesystem::canonical(dir.path()).string() +
                           "\"), meta_informations: MetaInformation { managed_paths: {\"x\"} } }");
}

TEST_F(ManagedDirectoryTest, PathThatIsNotTextCannotBeSavedAndIsNotManaged) {
  ManagedDirectory m = managed();
  // The leading dot would keep a path off the list, but FF is not valid UTF-8, and that is refused
  // before the dot can exempt the path.
  auto written = m.atomic_write(Path(".\xFF"), as_bytes("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), IoError(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters"));
  EXPECT_TRUE(m.managed_paths().empty());
}

}  // namespace
}  // namespace korvane
