/*
 * Exercises the clipboard commands on a fake platform whose history the tests fill by hand. The
 * listing and the selection both skip entries without text, so a position taken from the list
 * leads to the same entry when it is selected. The fake records which ids were set and what was
 * printed.
 */
#include <gtest/gtest.h>

#include "src/commands/clipboard_commands.h"
#include "src/tests/commands/fake_platform.h"

namespace quelto::commands {
namespace {

using platform::ClipboardEntry;

class ClipboardCommandsTest : public ::testing::Test {
 protected:
  FakePlatform fake_;
  // Built from a view of fake_, so fake_ has to be declared first.
  ClipboardCommands commands_ = clipboard_commands(fake_.view());
};

TEST_F(ClipboardCommandsTest, AnEmptyHistoryIsAnEmptyList) {
  EXPECT_EQ(commands_.get_clipboard_data(), Json::parse(R"({"data":[]})"));
}

TEST_F(ClipboardCommandsTest, OnlyTextEntriesAreListedNewestFirst) {
  fake_.clipboard.entries = {
      {.id = 10, .timestamp = 133540704000000000, .text = std::nullopt},  // a picture
      {.id = 11, .timestamp = 133540703990000000, .text = "second"},
      {.id = 12, .timestamp = -5, .text = "first\nline"},
  };
  // The picture is left out of the listing, and the negative timestamp passes through unchanged.
  const auto data = commands_.get_clipboard_data();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->dump(), R"({"data":[{"content":"second","timestamp":133540703990000000},)"
                          R"({"content":"first\nline","timestamp":-5}]})");
  // One separator line per entry, the picture's included.
  const std::string separator = std::string(30, '-') + "\n";
  EXPECT_EQ(fake_.out.str(), "itr is: Some(3 items)\n" + separator + separator + separator);
}

TEST_F(ClipboardCommandsTest, SelectingCountsTextEntriesOnly) {
  fake_.clipboard.entries = {{.id = 10, .timestamp = 0, .text = std::nullopt},
                             {.id = 11, .timestamp = 0, .text = "a"},
                             {.id = 12, .timestamp = 0, .text = "b"}};
  // Position 0 means id 11, because the picture in front of it is not counted; position 1 means id
  // 12.
  EXPECT_TRUE(commands_.select_clipboard_item(0));
  EXPECT_TRUE(commands_.select_clipboard_item(1));
  EXPECT_EQ(fake_.clipboard.set_ids, (std::vector<uint64_t>{11, 12}));
  EXPECT_NE(fake_.out.str().find("SUCCESS IN SETTING 1 TO FIRST: SetHistoryItemAsContentStatus(0)\n"),
            std::string::npos);

  // A position past the last text entry changes nothing.
  EXPECT_TRUE(commands_.select_clipboard_item(2));
  // The largest possible position must end like any other that is out of range, without wrapping
  // round to a real entry.
  EXPECT_TRUE(commands_.select_clipboard_item(SIZE_MAX));
  EXPECT_EQ(fake_.clipboard.set_ids.size(), 2u);
}

TEST_F(ClipboardCommandsTest, AnUnreadableHistoryIsNullAndSelectsNothing) {
  fake_.clipboard.entries = {{.id = 1, .timestamp = 0, .text = "a"}};
  fake_.clipboard.unreadable = true;
  // A history that cannot be read gives a successful null, which the page can tell apart from the
  // empty list of an empty history.
  EXPECT_EQ(commands_.get_clipboard_data(), Json(nullptr));
  EXPECT_EQ(fake_.out.str(), "Error is: the clipboard history is switched off\n");
  EXPECT_TRUE(commands_.select_clipboard_item(0));
  EXPECT_TRUE(fake_.clipboard.set_ids.empty());
}

}  // namespace
}  // namespace quelto::commands
