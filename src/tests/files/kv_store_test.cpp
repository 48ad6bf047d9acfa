#include "src/files/kv_store.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace quelto::files {
namespace {

class KvStoreTest : public ::testing::Test {
 protected:
  KvStore open() {
    auto store = KvStore::open(folder_);
    if (!store) throw std::runtime_error(store.error().display());
    return std::move(*store);
  }
  std::optional<std::string> get(const KvStore& store, std::string_view key) {
    auto value = store.get(key);
    EXPECT_TRUE(value.has_value()) << value.error().display();
    return value.value_or(std::nullopt);
  }

  testing::TempDir dir_;
  // Missing parents are created.
  std::string folder_ = (dir_ / "queltocachedata" / "conf").string();
};

TEST_F(KvStoreTest, RecordsSurviveReopen) {
  {
    KvStore store = open();
    EXPECT_EQ(get(store, "version"), std::nullopt);
    ASSERT_TRUE(store.put("version", "0.6.1"));
    ASSERT_TRUE(store.put("last_index_ts", "1700000000"));
    ASSERT_TRUE(store.put("last_index_ts", "1700000500"));
  }
  KvStore store = open();
  EXPECT_EQ(get(store, "version"), "0.6.1");
  EXPECT_EQ(get(store, "last_index_ts"), "1700000500");
}

TEST_F(KvStoreTest, ClearRemovesEveryKeyDurably) {
  {
    KvStore store = open();
    for (const char* key : {"walk:stat:C:/Windows", R"(usn#next_usn#\\?\C:)", "reindex", "version"}) {
      ASSERT_TRUE(store.put(key, "1"));
    }
    ASSERT_TRUE(store.clear());
    ASSERT_TRUE(store.put("version", "0.6.1"));
  }
  KvStore store = open();
  EXPECT_EQ(get(store, "walk:stat:C:/Windows"), std::nullopt);
  EXPECT_EQ(get(store, R"(usn#next_usn#\\?\C:)"), std::nullopt);
  EXPECT_EQ(get(store, "reindex"), std::nullopt);
  EXPECT_EQ(get(store, "version"), "0.6.1");
}

TEST_F(KvStoreTest, KeysAreExactBytes) {
  KvStore store = open();
  ASSERT_TRUE(store.put("walk:stat:C:/Users/user", "1"));
  EXPECT_EQ(get(store, R"(walk:stat:C:/Users\user)"), std::nullopt);
  EXPECT_EQ(get(store, "walk:stat:C:/Users/user"), "1");
  ASSERT_TRUE(store.put("walk:stat:/home/用户", "1"));
  EXPECT_EQ(get(store, "walk:stat:/home/用户"), "1");
}

TEST_F(KvStoreTest, ValueThatIsNotUtf8IsAnError) {
  KvStore store = open();
  ASSERT_TRUE(store.put("k", "\xff\xfe"));
  auto value = store.get("k");
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().kind(), common::IoErrorKind::InvalidData);
}

TEST_F(KvStoreTest, KeysOutsideTheStoresLimitsAreRefused) {
  KvStore store = open();
  EXPECT_FALSE(store.put(std::string(600, 'k'), "1"));
  EXPECT_FALSE(store.put("", "1"));
  EXPECT_TRUE(store.put(std::string(511, 'k'), "1"));
}

TEST_F(KvStoreTest, FolderThatIsAFileCannotBeOpened) {
  testing::write_file(dir_ / "file", "");
  EXPECT_FALSE(KvStore::open((dir_ / "file").string()).has_value());
  EXPECT_FALSE(KvStore::open((dir_ / "file" / "conf").string()).has_value());
}

}  // namespace
}  // namespace quelto::files
