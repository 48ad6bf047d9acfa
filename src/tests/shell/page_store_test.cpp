// The page's store file: values survive a save and a new start, the file is
// the user's alone, a damaged file neither stops the store nor is lost
// before the page saves, objects of many keys come back exactly, and neither
// reading nor writing the file holds the caller.
#include "src/shell/page_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "common/testing/temp_dir.h"

namespace quelto::shell {
namespace {

using Json = PageStore::Json;

TEST(PageStore, SavedValuesComeBackAtTheNextStartInAPrivateFile) {
  testing::TempDir dir;
  const auto file = dir / "data" / kPageStoreFile;  // the data folder does not exist yet
  {
    PageStore store(file);
    EXPECT_EQ(store.get("onboarding_quelto"), Json(nullptr));
    store.set("onboarding_quelto", {{"isFirstTime", true}});
    store.set("user", {{"userEmail", "a@b.c"}});
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written before save";
    ASSERT_TRUE(store.save());
    store.set("user", nullptr);  // not saved
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  PageStore again(file);
  EXPECT_FALSE(again.load_problem());
  EXPECT_EQ(again.get("onboarding_quelto"), Json({{"isFirstTime", true}}));
  EXPECT_EQ(again.get("user"), Json({{"userEmail", "a@b.c"}}));
}

TEST(PageStore, ADamagedFileStartsEmptyAndStaysUntilTheNextSave) {
  for (const char* content : {"{\"user\": ", "[1, 2]", "\"text\"", ""}) {
    testing::TempDir dir;
    const auto file = dir / kPageStoreFile;
    testing::write_file(file, content);
    PageStore store(file);
    EXPECT_TRUE(store.load_problem()) << content;
    EXPECT_EQ(store.get("user"), Json(nullptr)) << content;
    EXPECT_EQ(testing::read_file(file), content);
    store.set("snippets", {{"values", Json::array()}});
    ASSERT_TRUE(store.save());
    EXPECT_EQ(PageStore(file).get("snippets"), Json({{"values", Json::array()}})) << content;
  }
}

TEST(PageStore, ASaveThatCannotWriteSaysSo) {
  testing::TempDir dir;
  testing::write_file(dir / "plain", "a file where the folder should be");
  PageStore store(dir / "plain" / kPageStoreFile);
  store.set("user", 1);
  EXPECT_FALSE(store.save());
}

// An object of `count` members whose keys do not come in sorted order, as
// the page's own objects keep their keys in the order it wrote them.
std::string many_keys_text(size_t count, std::string_view tag) {
  std::string text = "{";
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += "\"" + std::string(tag) + std::to_string((i * 7919) % count) + "\u00e9\":" + std::to_string(i);
  }
  return text + "}";
}

TEST(PageStore, ObjectsOfManyKeysComeBackExactlyAndAreSavedAsTheyCame) {
  testing::TempDir dir;
  const auto file = dir / kPageStoreFile;
  // Compact, as the store writes it: the snippets in the order the page
  // keeps their fields, and three objects at the size the bridge lets through.
  const std::map<std::string, std::string> values = {
      {"snippets", R"({"values":[{"name":"n","snippet":"s","keyword":"k"},{"name":"b","snippet":"a","keyword":"c"}]})"},
      {"z", many_keys_text(16'378, "z")},
      {"a", many_keys_text(16'378, "a")},
      {"m", many_keys_text(16'378, "m")}};
  std::string text = "{";
  for (const char* key : {"snippets", "z", "a", "m"}) text += (text.size() > 1 ? ",\"" : "\"") + std::string(key) + "\":" + values.at(key);
  text += '}';
  testing::write_file(file, text);
  {
    PageStore store(file);
    ASSERT_FALSE(store.load_problem()) << *store.load_problem();
    // Compact text with distinct keys: each value's own text, byte for byte.
    for (const auto& [key, value] : values) EXPECT_EQ(store.get(key).dump(), value) << key;
    ASSERT_TRUE(store.save());
  }
  EXPECT_EQ(testing::read_file(file), text) << "a save of what was read writes the same bytes";

  // A key given twice (only a hand-edited file has one) keeps its first place
  // and its last value, as before.
  testing::write_file(file, R"({"a":1,"b":2,"a":3})");
  PageStore edited(file);
  ASSERT_TRUE(edited.save());
  EXPECT_EQ(testing::read_file(file), R"({"a":3,"b":2})");
}

// Opening a FIFO waits for its writer: a store file whose reading the test
// holds for as long as it likes.
class HeldStoreFile {
 public:
  explicit HeldStoreFile(std::filesystem::path path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  }
  void release(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

TEST(PageStore, TheFileIsReadOffTheCallersThreadAndWhatWasAskedMeanwhileRunsAfterItInOrder) {
  testing::TempDir dir;
  const auto file = dir / kPageStoreFile;
  HeldStoreFile held(file);
  PageStore store(file);  // returns while the file is not yet read

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  const auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
    changed.notify_all();
  };
  store.when_loaded([&](bool deferred) { note("get " + store.get("user").dump() + (deferred ? " later" : " now")); });
  store.when_loaded([&](bool) { note(store.set("user", {{"userEmail", "b@c.d"}}) ? "set" : "refused"); });
  store.when_loaded([&](bool) { note("get " + store.get("user").dump()); });
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(seen.empty()) << "an operation ran before the file was read";
  }
  held.release(R"({"user":{"userEmail":"a@b.c"}})");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return seen.size() == 3; }));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{R"(get {"userEmail":"a@b.c"} later)", "set", R"(get {"userEmail":"b@c.d"})"}));
  // Once read, an operation runs at once on the caller's thread.
  bool now = false;
  store.when_loaded([&](bool deferred) { now = !deferred; });
  EXPECT_TRUE(now);
}

TEST(PageStore, SavesAreWrittenInTheOrderAskedAndTheLastBeforeTheStoreGoes) {
  testing::TempDir dir;
  const auto file = dir / kPageStoreFile;
  std::mutex mutex;
  std::vector<PageStore::Outcome> outcomes;
  {
    PageStore store(file);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(store.set("n", i));
      store.save([&](PageStore::Outcome outcome) {
        std::lock_guard lock(mutex);
        outcomes.push_back(std::move(outcome));
      });
    }
    store.set("n", "not saved");
  }
  EXPECT_EQ(testing::read_file(file), R"({"n":49})");
  ASSERT_EQ(outcomes.size(), 50u) << "every save is answered";
  for (const auto& outcome : outcomes) EXPECT_TRUE(outcome);
}

}  // namespace
}  // namespace quelto::shell
