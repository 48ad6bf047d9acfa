/*
 * Checks the container that packs several parts, each keyed by a field and an index, into one
 * file. The file is the parts back to back, then a table of their offsets and keys, then the
 * table's length as four little-endian bytes, so a reader starts from the end. Numbers in the
 * table other than the field are VInts whose last byte has the high bit set, and each offset is
 * stored as the distance from the one before. The tests compare exact bytes, feed in damaged
 * tables, and cover a writer that is dropped or whose sink fails.
 */
#include "index_engine/directory/composite_file.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "index_engine/directory/managed_directory.h"
#include "index_engine/directory/mmap_directory.h"
#include "index_engine/tests/directory/test_writers.h"

namespace korvane {
namespace {

using testing::as_bytes;
using testing::MemoryWriter;
using testing::WriterLog;

// `log` has to be declared before `writer`, whose initialiser hands it to the sink.
struct Written {
  std::shared_ptr<WriterLog> log = std::make_shared<WriterLog>();
  CompositeFileWriter writer{BufferedFileWriter(std::make_unique<MemoryWriter>(log))};
};

std::string text_of(const FileSlice& slice) { return std::string(slice.read_bytes()->as_string_view()); }

FileSlice slice_of(std::vector<uint8_t> bytes) { return FileSlice::from_vec(std::move(bytes)); }

TEST(CompositeFileTest, EmptyFileIsFiveBytes) {
  Written w;
  ASSERT_TRUE(std::move(w.writer).close().has_value());
  // 0x80 is a VInt zero, the number of entries; the other four bytes give the table length, 1.
  EXPECT_EQ(w.log->bytes, (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(std::count(w.log->calls.begin(), w.log->calls.end(), "finish"), 1);

  const auto file = CompositeFile::open(slice_of(w.log->bytes));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->num_slots(), 0u);
  EXPECT_EQ(file->data().len(), 0u);
}

TEST(CompositeFileTest, PartsReadBackByKey) {
  Written w;
  ASSERT_TRUE(w.writer.begin_slot(3, 0).write_all(as_bytes("alpha")));
  ASSERT_TRUE(w.writer.begin_slot(1, 7).write_all(as_bytes("be")));
  w.writer.begin_slot(1, 2);  // nothing written: an empty part
  ASSERT_TRUE(w.writer.begin_slot(5, 0).write_all(as_bytes("gamma!")));
  ASSERT_TRUE(std::move(w.writer).close());

  // Parts, then the table sorted by offset and, at equal offsets, by key:
  // (0: 3,0) (5: 1,7) (7: 1,2) (7: 5,0).
  const std::vector<uint8_t> table = {0x84, 0x80, 3, 0, 0, 0, 0x80, 0x85, 1, 0, 0, 0, 0x87,
                                      0x82, 1,    0, 0, 0, 0x82, 0x80, 5, 0, 0, 0, 0x80};
  std::vector<uint8_t> expected;
  for (char c : std::string("alphabegamma!")) expected.push_back(static_cast<uint8_t>(c));
  expected.insert(expected.end(), table.begin(), table.end());
  expected.insert(expected.end(), {static_cast<uint8_t>(table.size()), 0, 0, 0});
  EXPECT_EQ(w.log->bytes, expected);

  const auto file = CompositeFile::open(slice_of(w.log->bytes));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(text_of(*file->slot_slice(3)), "alpha");
  EXPECT_EQ(text_of(*file->slot_slice(1, 7)), "be");
  // A part ends where the next entry starts, here 7 - 7 = 0 bytes. This is why equal offsets are
  // sorted by key: with (5, 0) listed first, (1, 2) would get the bytes of "gamma!".
  EXPECT_EQ(file->slot_slice(1, 2)->len(), 0u);
  EXPECT_EQ(text_of(*file->slot_slice(5)), "gamma!");
  EXPECT_EQ(file->slot_slice(2, 0), std::nullopt);
  EXPECT_EQ(file->slot_slice(3, 1), std::nullopt);
  // The data is the parts alone, 5 + 2 + 0 + 6 bytes, without the table and its length.
  EXPECT_EQ(file->data().len(), 13u);
}

TEST(CompositeFileTest, RepeatedKeyInTheTableTakesTheLaterRange) {
  // Two entries for (1, 0): offsets 0 and 2 over the data "abcd".
  const std::vector<uint8_t> bytes = {'a', 'b', 'c', 'd', 0x82, 0x80, 1, 0, 0, 0, 0x80, 0x82, 1, 0, 0, 0, 0x80, 13, 0, 0, 0};
  const auto file = CompositeFile::open(slice_of(bytes));
  ASSERT_TRUE(file.has_value());
  // The first entry covers bytes 0 to 2, "ab"; the second runs from 2 to the end of the data at 4
  // and replaces it.
  EXPECT_EQ(text_of(*file->slot_slice(1)), "cd");
}

TEST(CompositeFileTest, DamagedTablesAreErrors) {
  struct Case {
    std::vector<uint8_t> bytes;
    IoErrorKind kind;
    std::string message;
  };
  // The first two inputs are too short for the four length bytes; the next two claim a table
  // longer than what precedes the length. In the wrapping case the second distance is 2^64 - 1, so
  // 1 + (2^64 - 1) comes out as 0, which a check of the end position alone would accept.
  const std::vector<Case> cases = {
      {{}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {{1, 0, 0}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {{0x80, 9, 0, 0, 0}, IoErrorKind::InvalidData, "composite file table is damaged"},
      {{0x80, 0xFF, 0xFF, 0xFF, 0xFF}, IoErrorKind::InvalidData, "composite file table is damaged"},
      // One entry whose VInt never ends.
      {{0x81, 0x00, 2, 0, 0, 0}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      // One entry cut inside its field number.
      {{0x81, 0x80, 1, 0, 4, 0, 0, 0}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      // A part starting past the table (data of 2 bytes, offset 3).
      {{'a', 'b', 0x81, 0x83, 1, 0, 0, 0, 0x80, 7, 0, 0, 0}, IoErrorKind::InvalidData,
       "composite file table is damaged"},
      // Offsets whose running sum wraps around 2^64.
      {{'a', 0x82, 0x81, 1, 0, 0, 0, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81, 2, 0, 0, 0, 0x80,
        22, 0, 0, 0},
       IoErrorKind::InvalidData, "composite file table is damaged"},
  };
  for (const Case& c : cases) {
    const auto file = CompositeFile::open(slice_of(c.bytes));
    ASSERT_FALSE(file.has_value()) << c.bytes.size();
    EXPECT_EQ(file.error().kind(), c.kind) << c.message;
    EXPECT_NE(file.error().message().find(c.message), std::string::npos) << file.error().message();
  }
}

TEST(CompositeFileTest, DroppedWithoutCloseHasNoTableAndIsNotFinished) {
  Written w;
  {
    // Moving the writer into this scope makes its destructor run before the log is checked. The
    // buffered bytes still go out, but no table follows them.
    CompositeFileWriter writer = std::move(w.writer);
    ASSERT_TRUE(writer.begin_slot(0).write_all(as_bytes("abc")));
  }
  EXPECT_EQ(w.log->text(), "abc");
  EXPECT_EQ(std::count(w.log->calls.begin(), w.log->calls.end(), "finish"), 0);
}

TEST(CompositeFileTest, WriteFailureIsReturnedByClose) {
  Written w;
  w.log->fail_next_write = IoError(IoErrorKind::StorageFull, "disk full");
  // Three bytes fit in the buffer, so the prepared failure is first met when close() hands them
  // over.
  ASSERT_TRUE(w.writer.begin_slot(0).write_all(as_bytes("abc")));  // still in the buffer
  const auto closed = std::move(w.writer).close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().kind(), IoErrorKind::StorageFull);
}

TEST(CompositeFileTest, RoundTripThroughTheManagedDirectory) {
  quelto::testing::TempDir dir;
  auto mmap = MmapDirectory::open(dir.path());
  ASSERT_TRUE(mmap.has_value());
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(std::move(*mmap)));
  ASSERT_TRUE(managed.has_value());
  {
    auto file = managed->open_write("seg.fast");
    ASSERT_TRUE(file.has_value());
    CompositeFileWriter writer(std::move(*file));
    ASSERT_TRUE(writer.begin_slot(4, 1).write_all(as_bytes("column")));
    ASSERT_TRUE(std::move(writer).close());
  }
  // A managed file carries a footer after its body. The table length is looked for in the last
  // four bytes, so open_read() has to return the body without that footer.
  const auto body = managed->open_read("seg.fast");
  ASSERT_TRUE(body.has_value());
  const auto file = CompositeFile::open(*body);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(text_of(*file->slot_slice(4, 1)), "column");
}

TEST(CompositeFileDeathTest, KeyBegunTwiceStops) {
  Written w;
  w.writer.begin_slot(2, 5);
  // The key counts as taken from the first begin_slot(), even though nothing was written to it.
  // The expected message is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(w.writer.begin_slot(2, 5), "assertion failed: !self.offsets.contains_key\\(&file_addr\\)");
}

}  // namespace
}  // namespace korvane
