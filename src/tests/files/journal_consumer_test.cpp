/*
 * Feeds scripted reads of a volume's change journal to the loop that consumes them and checks what
 * reaches the index, which position is stored and what is reported about the opening. Reads are
 * queued as raw bytes, built record by record, and name their folder by an id that the fixture has
 * given a path. The loop runs on its own thread until a given number of reads was made, mostly
 * more than were queued, so that the last queued batch is finished before the checks.
 */
#include "src/files/journal_consumer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/testing/temp_dir.h"
#include "src/platform/change_journal_fake.h"
#include "src/tests/files/recording_sink.h"

namespace quelto::files {
namespace {

using platform::FakeChangeJournals;

constexpr const char* kVolume = "\\\\?\\C:";
// Short pauses, so that the tests of failing journals get to the next attempt quickly.
constexpr JournalConsumerPauses kQuick{std::chrono::milliseconds(1), std::chrono::milliseconds(1)};

// Copies the value's bytes as the machine holds them, which is the journal's order on a
// little-endian machine. The buffer must already reach to offset + sizeof(T); memcpy does without
// alignment.
template <class T>
void put_le(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// One read's bytes: the continuation value, then one record per name, each in
// the folder with id `parent`.
std::vector<uint8_t> journal_read(int64_t continuation, std::vector<std::pair<std::u16string, int64_t>> names,
                                  uint8_t parent) {
  std::vector<uint8_t> bytes(8, 0);
  put_le<int64_t>(bytes, 0, continuation);
  for (const auto& [name, usn] : names) {
    const size_t at = bytes.size();
    // 76 bytes before the name and two per UTF-16 unit, rounded up to a multiple of 8: "a.txt"
    // needs 76 + 10 = 86 and gets 88. The next record starts right after this length.
    const size_t length = (76 + name.size() * 2 + 7) / 8 * 8;
    bytes.resize(at + length, 0);
    put_le<uint32_t>(bytes, at, static_cast<uint32_t>(length));
    // Version 3 of the record layout, which has file ids of 16 bytes. That places the parent's id
    // at 24, the record's own number at 40 and the name at 76; fields not set here stay zero.
    put_le<uint16_t>(bytes, at + 4, 3);
    bytes[at + 24] = parent;
    put_le<int64_t>(bytes, at + 40, usn);
    // The length counts bytes, not characters: 10 for "a.txt".
    put_le<uint16_t>(bytes, at + 72, static_cast<uint16_t>(name.size() * 2));
    for (size_t i = 0; i < name.size(); ++i) put_le<char16_t>(bytes, at + 76 + 2 * i, name[i]);
  }
  return bytes;
}

platform::FileReference folder(uint8_t n) {
  // The number goes into the first byte and the rest is zero, matching the one byte that
  // journal_read writes for the parent.
  platform::FileReference id{};
  id[0] = n;
  return id;
}

class JournalConsumerTest : public ::testing::Test {
 protected:
  JournalConsumerTest() : store_(std::move(*KvStore::open((dir_ / "conf").string()))) {
    journals_.set_folder(folder(1), u"\\Users\\user");
    journals_.set_folder(folder(2), u"\\data\\queltocachedata\\idx");
    journals_.set_folder(folder(3), u"\\$RECYCLE.BIN\\S-1-5");
    journals_.set_folder(folder(4), u"\\$Recycle.Bin\\S-1-5");
    journals_.set_folder(folder(5), u"\\Users\\user\\Private\\inner");
  }

  // Runs the loop on its own thread until `reads` reads were made.
  void run_until_reads(size_t reads, const std::string& letter = "C") {
    // The jthread is stopped and joined when this function returns, so the tests can read reports,
    // sink and store afterwards without a lock.
    std::jthread consumer([&](std::stop_token stop) {
      usn_consume_loop([&](bool opened) { reports_.push_back(opened); }, kVolume, letter, journals_, store_, sink_,
                       exclude_, stop, kQuick);
    });
    read_starts_ = journals_.wait_for_reads(reads);
  }
  std::optional<std::string> stored() { return *store_.get(usn_resume_key(kVolume)); }

  CollectedLog log_;
  testing::TempDir dir_;
  KvStore store_;
  FakeChangeJournals journals_;
  RecordingSink sink_;
  std::vector<std::string> exclude_;
  std::vector<bool> reports_;
  std::vector<int64_t> read_starts_;
};

TEST_F(JournalConsumerTest, AppliesBatchesFromTheStoredPositionAndRemembersTheLastRecord) {
  ASSERT_TRUE(store_.put(usn_resume_key(kVolume), "120").has_value());
  journals_.queue_read(journal_read(300, {{u"notes.txt", 150}, {u"Projects", 160}}, 1));
  journals_.queue_read(journal_read(400, {{u"seg.store", 310}}, 2));
  run_until_reads(4);
  EXPECT_EQ(reports_, std::vector<bool>{true});
  // The first read starts at the stored 120 and the second at 300, the continuation value of the
  // first batch. What is stored in the end is 310, the number of the last record, and not the
  // continuation value 400.
  EXPECT_EQ(read_starts_[0], 120);
  EXPECT_EQ(read_starts_[1], 300);
  EXPECT_EQ(sink_.calls(), (std::vector<SinkCall>{added("notes.txt", "C:\\Users\\user\\notes.txt", false, "txt"),
                                                  added("Projects", "C:\\Users\\user\\Projects", false, "")}));
  // The batch that was passed over entirely still moves the position.
  EXPECT_EQ(stored(), "310");
}

TEST_F(JournalConsumerTest, TheRecycleBinAndTheIndexsOwnFolderArePassedOverWhateverTheirCase) {
  journals_.queue_read(journal_read(90, {{u"old.doc", 10}}, 3));
  journals_.queue_read(journal_read(95, {{u"other.doc", 11}}, 4));
  // The same name comes again below from an ordinary folder and is added there, so it is the
  // folder that decides and not the name.
  journals_.queue_read(journal_read(99, {{u"data.mdb", 12}, {u"kept.md", 13}}, 2));
  journals_.queue_read(journal_read(100, {{u"kept.md", 14}}, 1));
  run_until_reads(5);
  EXPECT_EQ(sink_.calls(), std::vector<SinkCall>{added("kept.md", "C:\\Users\\user\\kept.md", false, "md")});
  EXPECT_EQ(stored(), "14");
}

// As the walk: the excluded folder itself is indexed, nothing below it.
TEST_F(JournalConsumerTest, ChangesBelowAnExcludedFolderArePassedOver) {
  // Written with forward slashes, while the journal's paths have backslashes; the exclusion has to
  // match all the same.
  exclude_ = {"C:/Users/user/Private"};
  journals_.queue_read(journal_read(90, {{u"Private", 10}, {u"notes.txt", 11}}, 1));
  journals_.queue_read(journal_read(95, {{u"secret.txt", 12}}, 5));
  run_until_reads(3);
  EXPECT_EQ(sink_.calls(), (std::vector<SinkCall>{added("Private", "C:\\Users\\user\\Private", false, ""),
                                                  added("notes.txt", "C:\\Users\\user\\notes.txt", false, "txt")}));
  // The record below the excluded folder is not added but still moves the position to 12.
  EXPECT_EQ(stored(), "12");
}

TEST_F(JournalConsumerTest, TheHistoryLineIsLoggedOnceAlsoAfterTheJournalWasReopened) {
  // A continuation value without records: the loop has caught up with the history and logs it.
  journals_.queue_read(std::vector<uint8_t>(8, 0));
  journals_.queue_read(std::unexpected(common::IoError(common::IoErrorKind::Other, "journal re-created")));
  journals_.queue_read(journal_read(50, {{u"a.txt", 40}}, 1));
  // Three more reads than were queued, which gives the loop further chances to log the line a
  // second time.
  run_until_reads(6);
  EXPECT_EQ(log_.count("volume \\\\?\\C: usn history loaded"), 1u);
  EXPECT_EQ(journals_.opened_volumes().size(), 2u);  // reopened once, from the start
  EXPECT_EQ(read_starts_[2], 0);
  EXPECT_TRUE(sink_.wait_for(added("a.txt", "C:\\Users\\user\\a.txt", false, "txt")));
}

TEST_F(JournalConsumerTest, AJournalThatCannotBeReopenedIsTriedAgain) {
  // The empty entry lets the first opening succeed, the next two fail, and openings past the end
  // of the script succeed.
  journals_.script_opens({std::nullopt, common::IoError(common::IoErrorKind::NotFound, "volume gone"),
                          common::IoError(common::IoErrorKind::NotFound, "volume gone")});
  const common::IoError failing(common::IoErrorKind::Other, "read failed");
  for (int i = 0; i < 3; ++i) journals_.queue_read(std::unexpected(failing));
  journals_.queue_read(journal_read(20, {{u"back.txt", 9}}, 1));
  run_until_reads(5);
  // The callback tells about the first opening alone; the failures and the success that follow are
  // not reported through it.
  EXPECT_EQ(reports_, std::vector<bool>{true});
  // The first opening and one for each of the three failed reads.
  EXPECT_EQ(journals_.opened_volumes().size(), 4u);
  EXPECT_TRUE(sink_.wait_for(added("back.txt", "C:\\Users\\user\\back.txt", false, "txt")));
}

TEST_F(JournalConsumerTest, AJournalThatKeepsFailingWaitsBeforeTheNextAttempt) {
  const common::IoError failing(common::IoErrorKind::Other, "read failed");
  // Far more failures than the test expects to be read, so a loop that didn't pause would go well
  // past two reads.
  for (int i = 0; i < 100; ++i) journals_.queue_read(std::unexpected(failing));
  {
    std::jthread consumer([&](std::stop_token stop) {
      // With a pause of an hour the test would hang at the join if the stop did not end the wait.
      usn_consume_loop([&](bool opened) { reports_.push_back(opened); }, kVolume, "C", journals_, store_, sink_, {},
                       stop, {std::chrono::milliseconds(1), std::chrono::hours(1)});
    });
    journals_.wait_for_reads(2);
  }  // stopping ends the pause at once
  // A failed read is followed by one reopening and one more read; a second
  // failure in a row waits for the pause, which only the stop ended.
  EXPECT_EQ(journals_.wait_for_reads(2).size(), 2u);
  EXPECT_EQ(journals_.opened_volumes().size(), 2u);
}

// A volume without a change journal is the normal case where the file
// system keeps none: it is noted, not reported as an error.
TEST_F(JournalConsumerTest, EveryEarlyFailureReportsFalseOnceAndStoresNothing) {
  struct Case {
    const char* what;
    std::string letter;
    // Empty in the case without a drive letter, which has to fail although no opening was scripted
    // to.
    std::optional<common::IoError> open_error;
    log::Level level;
    const char* line;
  };
  const std::vector<Case> cases{
      {"journal cannot be opened", "C", common::IoError(common::IoErrorKind::PermissionDenied, "no access"),
       log::Level::Error, " Some(Custom { kind: PermissionDenied, error: \"no access\" }) "},
      {"volume keeps no journal", "C", common::IoError(common::IoErrorKind::Unsupported, "no journal"),
       log::Level::Info, "no journal; its changes are followed by the file-system watcher"},
      {"no drive letter", "", std::nullopt, log::Level::Error, " Some(the volume \\\\?\\C: has no drive letter) "},
  };
  for (const auto& c : cases) {
    if (c.open_error) journals_.script_opens({*c.open_error});
    std::vector<bool> reports;
    // Runs on the test's own thread with a stop token that can't be triggered, so the test ends
    // only if the loop returns by itself after the failure.
    usn_consume_loop([&](bool opened) { reports.push_back(opened); }, kVolume, c.letter, journals_, store_, sink_, {},
                     {}, kQuick);
    EXPECT_EQ(reports, std::vector<bool>{false}) << c.what;
    EXPECT_EQ(log_.count(c.level, c.line), 1u) << c.what;
  }
  // One line per case in all, so an early failure logs nothing besides the expected line.
  EXPECT_EQ(log_.lines().size(), cases.size());
  EXPECT_FALSE(stored().has_value());
  EXPECT_TRUE(sink_.calls().empty());
}

TEST_F(JournalConsumerTest, AStoredPositionThatIsNoNumberStartsFromTheBeginning) {
  // Starts with digits on purpose: reading just the front part would give 12, but the whole value
  // is turned down and the read starts at 0.
  ASSERT_TRUE(store_.put(usn_resume_key(kVolume), "12ab").has_value());
  run_until_reads(1);
  EXPECT_EQ(read_starts_[0], 0);
  EXPECT_EQ(reports_, std::vector<bool>{true});
}

}  // namespace
}  // namespace quelto::files
