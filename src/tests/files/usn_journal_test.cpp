/*
 * Checks how the bytes of a journal read become changes with paths, and how a watcher carries its
 * position from one read to the next. The helpers build records and whole reads byte by byte,
 * while the fake journals supply the folder names that the parent references stand for. The parse
 * tests hand such bytes straight to the parser; the watcher test queues them in the fake and reads
 * them back through the watcher. A successful parse gives both the changes and the position to
 * continue from.
 */
#include "src/files/usn_journal.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/platform/change_journal_fake.h"

namespace quelto::files {
namespace {

using platform::FakeChangeJournals;
using platform::FileReference;

// Only the first byte is set, so this equals the parent reference of a record built with the same
// number.
FileReference folder_id(uint8_t n) {
  FileReference id{};
  id[0] = n;
  return id;
}

// Copies the value in the machine's own byte order, so the result is little-endian on a
// little-endian machine. The caller keeps offset plus size within the vector; nothing here checks
// it.
template <class T>
void put_le(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// One journal record laid out as the file system writes it.
std::vector<uint8_t> record(std::u16string_view name, int64_t usn, uint8_t parent, uint16_t version = 3) {
  // Header and name, rounded up to a multiple of 8: "a.txt" gives 76 + 10 = 86, so 88. The next
  // record then starts aligned.
  const size_t length = (76 + name.size() * 2 + 7) / 8 * 8;
  std::vector<uint8_t> bytes(length, 0);
  put_le<uint32_t>(bytes, 0, static_cast<uint32_t>(length));
  put_le<uint16_t>(bytes, 4, version);
  bytes[24] = parent;
  put_le<int64_t>(bytes, 40, usn);
  // The name length counts bytes, not characters; the name's offset after it is counted from the
  // start of the record.
  put_le<uint16_t>(bytes, 72, static_cast<uint16_t>(name.size() * 2));
  put_le<uint16_t>(bytes, 74, 76);
  for (size_t i = 0; i < name.size(); ++i) put_le<char16_t>(bytes, 76 + 2 * i, name[i]);
  return bytes;
}

// The continuation value takes the first 8 bytes, so the first record starts at offset 8.
std::vector<uint8_t> read_bytes(int64_t continuation, std::vector<std::vector<uint8_t>> records) {
  std::vector<uint8_t> bytes(8, 0);
  put_le<int64_t>(bytes, 0, continuation);
  for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
  return bytes;
}

class UsnParseTest : public ::testing::Test {
 protected:
  UsnParseTest() {
    journals_.set_folder(folder_id(1), u"\\");
    journals_.set_folder(folder_id(2), u"\\Users\\user");
    journal_ = std::move(*journals_.open("\\\\?\\C:"));
  }
  // Declared before the journal opened from it, so it is destroyed after it.
  FakeChangeJournals journals_;
  std::unique_ptr<platform::VolumeJournal> journal_;
};

TEST_F(UsnParseTest, RecordsBecomePathsBelowTheirFolders) {
  const auto bytes = read_bytes(900, {record(u"notes.txt", 100, 2), record(u"boot.ini", 101, 1),
                                      record(u"lost.txt", 102, 7), record(u"", 103, 2)});
  auto batch = parse_usn_read(bytes, 50, *journal_);
  ASSERT_TRUE(batch.has_value()) << batch.error().display();
  // The next position is the continuation value, not the last record's 103.
  EXPECT_EQ(batch->next_usn, 900);
  // The root's path already ends in a backslash, so "boot.ini" gets no second one.
  const std::vector<UsnChange> expected{
      {"\\Users\\user\\notes.txt", "notes.txt", 100},
      {"\\boot.ini", "boot.ini", 101},
      {"lost.txt", "lost.txt", 102},  // the folder can no longer be named
      {"\\Users\\user\\", "", 103},   // a zero name length gives the empty name
  };
  EXPECT_EQ(batch->changes, expected);
}

TEST_F(UsnParseTest, LoneSurrogateBecomesReplacementCharacter) {
  // A high surrogate with no low one after it has no UTF-8 form; its neighbours must survive.
  const std::u16string name{u'a', char16_t{0xD800}, u'b'};
  auto batch = parse_usn_read(read_bytes(10, {record(name, 5, 1)}), 0, *journal_);
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->changes.size(), 1u);
  // The literal is split because "b" is a hex digit and would otherwise join the escape before it.
  EXPECT_EQ(batch->changes[0].name, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(batch->changes[0].path, "\\a\xEF\xBF\xBD" "b");
}

TEST_F(UsnParseTest, NothingNewKeepsThePosition) {
  struct Case {
    const char* what;
    int64_t continuation;
  };
  // Both values lie below the start position 41: the position does not go back, and the record in
  // the same read is dropped.
  for (const auto& c : {Case{"zero continuation", 0}, Case{"lower continuation", 40}}) {
    auto batch = parse_usn_read(read_bytes(c.continuation, {record(u"a.txt", 1, 1)}), 41, *journal_);
    ASSERT_TRUE(batch.has_value()) << c.what;
    EXPECT_TRUE(batch->changes.empty()) << c.what;
    EXPECT_EQ(batch->next_usn, 41) << c.what;
  }
}

TEST_F(UsnParseTest, ZeroLengthOrOtherVersionEndsTheWalk) {
  auto zero = record(u"never.txt", 3, 1);
  // A walk that steps by record length would never get past a length of 0.
  put_le<uint32_t>(zero, 0, 0);
  for (const auto& stop : {zero, record(u"never.txt", 3, 1, 2)}) {
    auto batch = parse_usn_read(read_bytes(60, {record(u"a.txt", 1, 1), stop, record(u"b.txt", 4, 1)}), 0, *journal_);
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->changes.size(), 1u);
    EXPECT_EQ(batch->changes[0].name, "a.txt");
    // The position still moves to 60 although "b.txt" was not reached, so the next read does not
    // meet the same stop again.
    EXPECT_EQ(batch->next_usn, 60);
  }
}

TEST_F(UsnParseTest, RecordsThatDoNotFitAreCorruption) {
  const auto good = read_bytes(60, {record(u"a.txt", 1, 1)});
  auto truncated = good;
  // The record still claims 88 bytes, but only 80 are left after the continuation value.
  truncated.resize(good.size() - 8);
  auto long_name = good;
  put_le<uint16_t>(long_name, 8 + 72, 400);
  auto short_record = good;
  put_le<uint32_t>(short_record, 8, 40);
  auto header_cut = read_bytes(60, {});
  header_cut.resize(12, 0);
  // A length other than 0, so that this is not taken for the zero length that ends the walk
  // quietly.
  header_cut[8] = 1;
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases{
      {"no continuation value", {1, 2, 3}},
      {"record past the end", truncated},
      {"name past the record", long_name},
      {"record shorter than its header", short_record},
      {"header past the end", header_cut},
  };
  for (const auto& [what, bytes] : cases) {
    auto batch = parse_usn_read(bytes, 0, *journal_);
    ASSERT_FALSE(batch.has_value()) << what;
    EXPECT_EQ(batch.error().kind(), common::IoErrorKind::InvalidData) << what;
  }
}

TEST(UsnJournalWatcherTest, ReadsMoveForwardAndFailuresKeepThePosition) {
  FakeChangeJournals journals;
  journals.set_folder(folder_id(1), u"\\");
  journals.queue_read(read_bytes(200, {record(u"a.txt", 150, 1)}));
  // The second read fails; the position must stay at 200, where the first one left it.
  journals.queue_read(std::unexpected(common::IoError(common::IoErrorKind::Other, "journal re-created")));
  auto reader = UsnJournalWatcher::open(journals, "\\\\?\\C:", 120);
  ASSERT_TRUE(reader.has_value());

  auto first = reader->read_usn_records();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (std::vector<UsnChange>{{"\\a.txt", "a.txt", 150}}));
  EXPECT_FALSE(reader->read_usn_records().has_value());
  auto end = reader->read_usn_records();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->empty());
  // The start positions asked for: 120 as opened, 200 after the first read, and 200 again after
  // the failure.
  EXPECT_EQ(journals.wait_for_reads(3), (std::vector<int64_t>{120, 200, 200}));
}

// Uses the platform's real journals in place of the fake, so it holds only in a Linux build.
TEST(UsnJournalWatcherTest, LinuxVolumesHaveNoJournal) {
  auto reader = UsnJournalWatcher::open(platform::system_change_journals(), "\\\\?\\C:", 0);
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().kind(), common::IoErrorKind::Unsupported);
}

}  // namespace
}  // namespace quelto::files
