// The page's store file: values survive a save and a new start, the file is
// the user's alone, and a damaged file neither stops the store nor is lost
// before the page saves.
#include "src/shell/page_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quelto::shell
