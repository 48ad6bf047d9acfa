/*
 * Checks what happens when a lock file cannot be opened for writing. next_lock_file_opening takes
 * the way that was tried, the errno and the intended use, and gives the next way to try or none;
 * folder_cannot_be_written classifies the error, and lock_file is run on a real file. Readers may
 * step down to a weaker way of opening, writers may not.
 */
#include "index_engine/directory/lock_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/testing/temp_dir.h"

namespace korvane {
namespace {

TEST(LockFileOpeningTest, OnlyAReaderOfAFolderThatCannotBeWrittenFallsBack) {
  using enum LockFileOpening;
  struct Case {
    const char* what;
    LockFileOpening tried;
    int error;
    LockUse use;
    std::optional<LockFileOpening> next;
  };
  // A reader goes from writing to read-only, and from there to no lock file at all only if the
  // file does not exist. A missing folder or a full disk ends the attempts at once.
  const Case cases[] = {
      {"read-only mount, reader", ForWriting, EROFS, LockUse::Reading, ReadOnly},
      {"no permission, reader", ForWriting, EACCES, LockUse::Reading, ReadOnly},
      {"not permitted, reader", ForWriting, EPERM, LockUse::Reading, ReadOnly},
      {"read-only mount, no lock file, reader", ReadOnly, ENOENT, LockUse::Reading, NotAtAll},
      {"read-only lock file refused too, reader", ReadOnly, EACCES, LockUse::Reading, std::nullopt},
      {"missing folder, reader", ForWriting, ENOENT, LockUse::Reading, std::nullopt},
      {"disk full, reader", ForWriting, ENOSPC, LockUse::Reading, std::nullopt},
      {"read-only mount, writer", ForWriting, EROFS, LockUse::Writing, std::nullopt},
      {"no permission, writer", ForWriting, EACCES, LockUse::Writing, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(next_lock_file_opening(c.tried, c.error, c.use), c.next) << c.what;
}

TEST(LockFileOpeningTest, TheWriterIsToldWhenTheFolderCannotBeWritten) {
  EXPECT_TRUE(folder_cannot_be_written(IoError::from_errno(EROFS)));
  EXPECT_TRUE(folder_cannot_be_written(IoError::from_errno(EACCES)));
  EXPECT_FALSE(folder_cannot_be_written(IoError::from_errno(ENOENT)));
  EXPECT_FALSE(folder_cannot_be_written(IoError::from_errno(EMFILE)));
  // The kind alone does not count: this error was built without an errno.
  EXPECT_FALSE(folder_cannot_be_written(IoError(IoErrorKind::PermissionDenied, "not from the system")));
}

TEST(LockFileTest, AReaderTakesTheLockOnALockFileItCannotWrite) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the superuser; the read-only index test covers it";
  quelto::testing::TempDir dir;
  const Path path = dir / ".lock";
  quelto::testing::write_file(path, "");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  auto first = lock_file(path, true, LockUse::Reading);
  ASSERT_TRUE(first) << first.error().debug();
  ASSERT_TRUE(first->has_value());
  EXPECT_FALSE(lock_file(path, false, LockUse::Reading)) << "the read-only descriptor holds the lock";
  auto writer = lock_file(path, false, LockUse::Writing);
  ASSERT_FALSE(writer);
  // The writer fails on the file's permissions and not on the lock held by the reader, so waiting
  // would not help it.
  EXPECT_FALSE(writer.error().is_busy());
}

}  // namespace
}  // namespace korvane
