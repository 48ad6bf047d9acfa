/*
 * Pins the texts, kinds and conversions of the engine's error type. Directory, read, write, IO and
 * corruption errors convert implicitly into EngineError, which adds a prefix for display and a
 * variant-like name for debug output. An incompatible index is the special case: it gets its own
 * kind even when it arrives inside a read error. Tables hold the expected strings in full, so a
 * change of wording shows up here.
 */
#include "index_engine/common/error.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Error number 2 is "No such file or directory", the text expected in the display table.
IoError not_found() { return IoError::from_errno(2); }

// The third field is fixed at 0, because the mismatch text uses just the major, minor and format
// numbers, as in "0.21.x".
Version version(uint32_t major, uint32_t minor, uint32_t format) { return {major, minor, 0, format}; }

TEST(EngineErrorTest, DisplayTextsOfEveryKind) {
  const IoError custom(IoErrorKind::Other, "disk on fire");
  // The library's version comes first and the index's second; swapped, the message would advise
  // the wrong format.
  const Incompatibility mismatch = Incompatibility::IndexMismatch{library_version(), version(0, 21, 5)};
  struct Case {
    // Typed as EngineError so that the more specific errors in the table go through their implicit
    // conversions.
    EngineError error;
    ErrorKind kind;
    std::string display;
  };
  // Nested errors appear in debug form inside the quotes, so a path's backslash is doubled and a
  // lock message becomes None or an escaped Some("..."). Plain messages are inserted as they are:
  // the quote in ti"tle stays unescaped.
  const std::vector<Case> cases = {
      {OpenDirectoryError(OpenDirectoryError::DoesNotExist{"idx"}), ErrorKind::OpenDirectoryError,
       "Failed to open the directory: 'DoesNotExist(\"idx\")'"},
      {OpenReadError(OpenReadError::FileDoesNotExist{"a\\b"}), ErrorKind::OpenReadError,
       "Failed to open file for read: 'FileDoesNotExist(\"a\\\\b\")'"},
      {OpenWriteError(OpenWriteError::FileAlreadyExists{"x.idx"}), ErrorKind::OpenWriteError,
       "Failed to open file for write: 'FileAlreadyExists(\"x.idx\")'"},
      {EngineError::index_already_exists(), ErrorKind::IndexAlreadyExists, "Index already exists"},
      {EngineError::lock_failure(LockAcquireError::LockBusy{}), ErrorKind::LockFailure,
       "Failed to acquire Lockfile: LockBusy. None"},
      {EngineError::lock_failure(LockAcquireError::LockBusy{}, "held \"elsewhere\""), ErrorKind::LockFailure,
       "Failed to acquire Lockfile: LockBusy. Some(\"held \\\"elsewhere\\\"\")"},
      {custom, ErrorKind::IoError, "An IO error occurred: 'disk on fire'"},
      {not_found(), ErrorKind::IoError, "An IO error occurred: 'No such file or directory (os error 2)'"},
      {DataCorruption::comment_only("bad"), ErrorKind::DataCorruption, "Data corrupted: 'Data corruption: bad.'"},
      {DataCorruption{Path("meta.json"), "bad"}, ErrorKind::DataCorruption,
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): bad.'"},
      {EngineError::poisoned(), ErrorKind::Poisoned, "A thread holding the locked panicked and poisoned the lock"},
      {EngineError::field_not_found("ti\"tle"), ErrorKind::FieldNotFound, "The field does not exist: 'ti\"tle'"},
      {EngineError::invalid_argument("x"), ErrorKind::InvalidArgument, "An invalid argument was passed: 'x'"},
      {EngineError::error_in_thread("x"), ErrorKind::ErrorInThread, "An error occurred in a thread: 'x'"},
      {EngineError::index_builder_missing_argument("schema"), ErrorKind::IndexBuilderMissingArgument,
       "Missing required index builder argument when open/create index: 'schema'"},
      {EngineError::schema_error("x"), ErrorKind::SchemaError, "Schema error: 'x'"},
      {EngineError::system_error("x"), ErrorKind::SystemError, "System error.'x'"},
      {mismatch, ErrorKind::IncompatibleIndex,
       "Library version: 4, index version: 5. Change korvane to a version compatible with index format 5 "
       "(e.g. 0.21.x) and rebuild your project."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.display;
    EXPECT_EQ(c.error.display(), c.display);
  }
}

TEST(EngineErrorTest, DebugForms) {
  const IoError io(IoErrorKind::Other, "boom");
  struct Case {
    EngineError error;
    std::string debug;
  };
  // Here strings are escaped, so a tab comes out as a backslash and a t. IO errors are spliced in
  // through io.debug(), which leaves the wrapping as the thing under test. The path is labelled
  // directory_path for directories and filepath for files, while a corruption shows its readable
  // text in parentheses.
  const std::vector<Case> cases = {
      {EngineError::index_already_exists(), "IndexAlreadyExists"},
      {EngineError::poisoned(), "Poisoned"},
      {EngineError::field_not_found("a\tb"), "FieldNotFound(\"a\\tb\")"},
      {EngineError::lock_failure(LockAcquireError::IoError{io}, "w"),
       "LockFailure(IoError(" + io.debug() + "), Some(\"w\"))"},
      {EngineError::lock_failure(LockAcquireError::LockBusy{}), "LockFailure(LockBusy, None)"},
      {io, "IoError(" + io.debug() + ")"},
      {DataCorruption::comment_only("c"), "DataCorruption(Data corruption: c.)"},
      {OpenReadError(OpenReadError::IoError{io, "seg.idx"}),
       "OpenReadError(IoError { io_error: " + io.debug() + ", filepath: \"seg.idx\" })"},
      {OpenDirectoryError(OpenDirectoryError::IoError{io, "/x"}),
       "OpenDirectoryError(IoError { io_error: " + io.debug() + ", directory_path: \"/x\" })"},
      {OpenDirectoryError(OpenDirectoryError::NotADirectory{"f"}), "OpenDirectoryError(NotADirectory(\"f\"))"},
      {OpenWriteError(OpenWriteError::IoError{io, "w"}),
       "OpenWriteError(IoError { io_error: " + io.debug() + ", filepath: \"w\" })"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.debug(), c.debug);
}

TEST(EngineErrorTest, IncompatibleOpenReadErrorConvertsToIncompatibleIndexNotOpenRead) {
  // Index format 3 against the library's 4.
  const Incompatibility why = Incompatibility::IndexMismatch{library_version(), version(0, 16, 3)};
  const OpenReadError read_error = OpenReadError::IncompatibleIndex{why};
  EXPECT_EQ(read_error.debug(), "IncompatibleIndex(" + why.text() + ")");

  // The conversion looks at what the read error holds. An incompatibility is lifted out, so
  // callers can test for one kind whichever way it arose.
  const EngineError converted = read_error;
  EXPECT_EQ(converted.kind(), ErrorKind::IncompatibleIndex);
  EXPECT_EQ(converted.incompatibility(), why);
  // Unlike the other wrapped errors, this one is displayed without a prefix.
  EXPECT_EQ(converted.display(), why.text());
  EXPECT_EQ(converted.debug(), "IncompatibleIndex(" + why.text() + ")");

  // A read error of another sort keeps the OpenReadError kind.
  const EngineError plain = OpenReadError(OpenReadError::FileDoesNotExist{"a"});
  EXPECT_EQ(plain.kind(), ErrorKind::OpenReadError);
}

TEST(EngineErrorTest, CompressionMismatchText) {
  // The library's compression comes first, then the index's. The advice names the second, since
  // the existing index fixes what the library must support.
  const Incompatibility why = Incompatibility::CompressionMismatch{"lz4", "zstd"};
  EXPECT_EQ(why.text(),
            "Library was compiled with \"lz4\" compression, index was compressed with \"zstd\". "
            "Change the feature flag to \"zstd\" and rebuild the library");
}

TEST(EngineErrorTest, LibraryVersionIsSharedAndFixed) {
  // The last number is the index format, the 4 that the mismatch text reports as the library
  // version.
  EXPECT_EQ(library_version(), (Version{0, 17, 0, 4}));
  // Equal addresses show that calls return a reference to one shared object, not to fresh copies.
  EXPECT_EQ(&library_version(), &library_version());
}

TEST(EngineErrorTest, PayloadAccessorsAndResult) {
  Result<int> r = std::unexpected(EngineError::schema_error("no"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no");
  // Asking for a payload of another kind throws rather than returning a default, so check kind()
  // first.
  EXPECT_THROW((void)r.error().io_error(), std::bad_variant_access);
  // The write error becomes an EngineError on its way into the Result, and its payload can be read
  // back unchanged.
  Result<int> converted = std::unexpected(OpenWriteError(OpenWriteError::FileAlreadyExists{"f"}));
  EXPECT_EQ(converted.error().open_write_error(), OpenWriteError(OpenWriteError::FileAlreadyExists{"f"}));
}

}  // namespace
}  // namespace korvane
