/*
 * Checks the clipboard history kept by the recorder, and the conversion that gives its entries
 * their timestamps. Copies are fed in by hand and read back newest first, with a fixed clock that
 * moves when a test advances it. Putting an entry back goes the other way, through an attached
 * writer that can echo the text into the recorder as a new copy.
 */
#include <gtest/gtest.h>

#include "src/platform/clipboard_recorder.h"

namespace quelto::platform {
namespace {

using std::chrono::sys_days;

TEST(Filetime, CountsHundredNanosecondsSince1601) {
  // There are 134774 days from 1601-01-01 to 1970-01-01, and 134774 * 864000000000 ticks a day
  // gives this value. Dates before 1970 subtract from it, as the 1900 case shows, and one
  // microsecond adds 10.
  EXPECT_EQ(filetime_from(common::TimePoint{}), 116444736000000000);  // 1970-01-01
  EXPECT_EQ(filetime_from(sys_days(std::chrono::year(2024) / 3 / 5)), 133540704000000000);
  EXPECT_EQ(filetime_from(sys_days(std::chrono::year(1900) / 1 / 1)), 94354848000000000);
  EXPECT_EQ(filetime_from(common::TimePoint{} + std::chrono::microseconds(1)), 116444736000000010);
}

class RecordingWriter final : public ClipboardWriter {
 public:
  explicit RecordingWriter(ClipboardRecorder* echo_to = nullptr) : echo_to_(echo_to) {}
  bool set_text(std::string_view text) override {
    written.emplace_back(text);
    // The echo arrives while set_as_content is still running, so the recorder has to cope with
    // record_text being called from inside its own call to the writer.
    if (echo_to_) echo_to_->record_text(std::string(text));  // the shell sees its own change at once
    return accept;
  }
  std::vector<std::string> written;
  bool accept = true;

 private:
  ClipboardRecorder* echo_to_;
};

std::vector<std::optional<std::string>> texts(const ClipboardHistory& history) {
  std::vector<std::optional<std::string>> out;
  // Held in a local so that the list outlives the loop over it. Entries without text come out as
  // nullopt.
  const auto items = history.items();
  for (const ClipboardEntry& e : *items) out.push_back(e.text);
  return out;
}

class Recorder : public ::testing::Test {
 protected:
  // Declared before recorder_, which is constructed from it.
  common::FixedClock clock_{sys_days(std::chrono::year(2024) / 3 / 5)};
  ClipboardRecorder recorder_{clock_};
};

TEST_F(Recorder, KeepsCopiesNewestFirstWithTheirTimes) {
  EXPECT_TRUE(recorder_.items()->empty());
  recorder_.record_text("first");
  clock_.advance(std::chrono::seconds(1));
  recorder_.record_other();
  recorder_.record_text("second");
  recorder_.record_text("second");  // the same copy again adds nothing
  const auto items = *recorder_.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(texts(recorder_), (std::vector<std::optional<std::string>>{"second", std::nullopt, "first"}));
  // One second is 10000000 ticks: "first" was recorded before the clock advanced, the other two
  // after it.
  EXPECT_EQ(items[2].timestamp, filetime_from(clock_.now()) - 10000000);
  EXPECT_EQ(items[0].timestamp, filetime_from(clock_.now()));
  EXPECT_NE(items[0].id, items[1].id);
}

TEST_F(Recorder, HoldsTheLatestTwentyFive) {
  for (int i = 0; i < 30; ++i) recorder_.record_text(std::to_string(i));
  const auto items = *recorder_.items();
  // Of the copies 0 to 29 the oldest five, 0 to 4, are dropped, which leaves 29 at the front and 5
  // at the back.
  ASSERT_EQ(items.size(), ClipboardRecorder::kCapacity);
  EXPECT_EQ(items.front().text, "29");
  EXPECT_EQ(items.back().text, "5");
}

TEST_F(Recorder, PuttingAnEntryBackWritesItAndMakesItTheNewest) {
  RecordingWriter writer(&recorder_);
  recorder_.attach_writer(&writer);
  recorder_.record_text("a");
  recorder_.record_text("b");
  recorder_.record_text("c");
  const uint64_t a = recorder_.items()->back().id;

  EXPECT_EQ(recorder_.set_as_content(a), SetContentStatus::Success);
  EXPECT_EQ(writer.written, std::vector<std::string>{"a"});
  EXPECT_EQ(texts(recorder_), (std::vector<std::optional<std::string>>{"a", "c", "b"}));  // not twice

  // The text "a" is still in the list, but under a new id, so an id read before the call no longer
  // finds it.
  EXPECT_EQ(recorder_.set_as_content(a), SetContentStatus::ItemDeleted);  // that entry was replaced
  writer.accept = false;
  EXPECT_EQ(recorder_.set_as_content(recorder_.items()->back().id), SetContentStatus::AccessDenied);
}

TEST_F(Recorder, WithoutAShellNothingCanBePutBack) {
  recorder_.record_text("a");
  // With no writer attached there is no status at all, which differs from the AccessDenied that an
  // entry without text gets below.
  EXPECT_FALSE(recorder_.set_as_content(recorder_.items()->front().id));
  RecordingWriter writer;
  recorder_.attach_writer(&writer);
  recorder_.record_other();
  EXPECT_EQ(recorder_.set_as_content(recorder_.items()->front().id), SetContentStatus::AccessDenied);  // no text
  // Detached before the local writer goes out of scope, so the recorder is not left with a
  // dangling pointer.
  recorder_.attach_writer(nullptr);
  EXPECT_TRUE(writer.written.empty());
}

}  // namespace
}  // namespace quelto::platform
