#include "src/files/kv_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "common/testing/temp_dir.h"
#include "src/tests/files/damaged_store_files.h"
#include "src/tests/support/collected_log.h"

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

namespace fs = std::filesystem;

using KvRecords = std::map<std::string, std::string>;

// A store as the indexer leaves it after a first walk of a drive with many
// top-level folders (cleared once before, so that its freelist holds pages),
// with one value long enough for overflow pages; its records.
KvRecords make_walked_store(const std::string& folder) {
  KvRecords records{{"version", "0.6.1"}, {"last_index_ts", "1700000000"}, {"usn#note", std::string(9000, 'n')}};
  for (int i = 0; i < 80; ++i) {
    records["walk:begun:/srv/top_folder_" + std::to_string(i)] = "1";
    records["walk:stat:/srv/top_folder_" + std::to_string(i)] = "1";
  }
  auto store = KvStore::open(folder);
  if (!store) throw std::runtime_error(store.error().display());
  for (const auto& [key, value] : records)
    if (!store->put(key, value)) throw std::runtime_error("cannot write " + key);
  if (!store->clear()) throw std::runtime_error("cannot clear");
  for (const auto& [key, value] : records)
    if (!store->put(key, value)) throw std::runtime_error("cannot write " + key);
  return records;
}

// What opening the store in `folder` and using it as the indexer does (a read
// of every record, a write, a clear) came to, in words.
std::string use_as_the_indexer_does(const std::string& folder, const KvRecords& records) {
  const testing::CollectedLog log;
  auto store = KvStore::open(folder);
  if (!store) return "not opened: " + store.error().display();
  size_t kept = 0, failed = 0;
  for (const auto& [key, value] : records) {
    auto read = store->get(key);
    if (!read) ++failed;
    else kept += *read == value;
  }
  size_t notes = 0;
  for (const std::string& line : log.lines()) notes += line.starts_with("the indexing records in " + folder + " ");
  return std::to_string(kept) + " records kept, " + std::to_string(failed) + " reads failed, " +
         (store->put("walk:stat:/srv/new", "1") ? "written" : "not written") + ", " +
         (store->clear() ? "cleared" : "not cleared") + ", " + std::to_string(notes) + " notes";
}

// The folders a damaged store was set aside as, beside `folder`.
std::vector<fs::path> stores_set_aside(const fs::path& folder) {
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(folder.parent_path()))
    if (entry.path().filename().string().starts_with(folder.filename().string() + ".unreadable-"))
      aside.push_back(entry.path());
  return aside;
}

// The meta page of the later transaction, which LMDB reads: 0 or 1.
int current_meta(const std::string& data) {
  uint64_t first = 0, second = 0;
  std::memcpy(&first, data.data() + 144, 8);
  std::memcpy(&second, data.data() + 4096 + 144, 8);
  return second > first ? 1 : 0;
}

struct StoreDamage {
  const char* name;
  const char* file;
  std::function<void(std::string&)> change;
  // Whether the store is set aside for a new one; otherwise its records stay.
  bool set_aside;
};

// Damage that has LMDB fault (SIGBUS, SIGFPE), refuse the store or fail a
// read of every later start is found when the store opens: the store is kept
// aside as it was, and a new one begun and used, with one note in the log.
// A lock file holds no records: LMDB makes it again, whatever its size.
TEST(KvStoreDamageTest, DamagedFilesAreSetAsideAndANewStoreBegunWithoutAFault) {
  auto flip = [](size_t at) { return [at](std::string& bytes) { bytes[at] ^= 0x5A; }; };
  const StoreDamage damages[] = {
      {"cut to 12 KB", "data.mdb", [](std::string& b) { b.resize(12288); }, true},
      {"cut to its meta pages", "data.mdb", [](std::string& b) { b.resize(8192); }, true},
      {"cut within the first meta page", "data.mdb", [](std::string& b) { b.resize(100); }, true},
      {"header zeroed past its magic", "data.mdb", [](std::string& b) { std::fill_n(b.begin() + 24, 128, '\0'); }, true},
      {"first page zeroed", "data.mdb", [](std::string& b) { std::fill_n(b.begin(), 4096, '\0'); }, true},
      {"page size flipped", "data.mdb", flip(41), true},
      {"magic of the second meta page flipped", "data.mdb", flip(4096 + 17), true},
      {"root of the main tree flipped in the current meta page", "data.mdb",
       [](std::string& b) { b[current_meta(b) * 4096 + 128] ^= 0x5A; }, true},
      {"root of the freelist flipped in the current meta page", "data.mdb",
       [](std::string& b) { b[current_meta(b) * 4096 + 80] ^= 0x5A; }, true},
      {"a value no longer text", "data.mdb",
       [](std::string& b) {
         // Freed pages may hold older copies of the record.
         for (size_t at = b.find("version0.6.1"); at != std::string::npos; at = b.find("version0.6.1", at))
           b[at + 7] = '\xff';
       },
       true},
      {"lock file cut short", "lock.mdb", [](std::string& b) { b.resize(100); }, false},
      {"lock file emptied", "lock.mdb", [](std::string& b) { b.clear(); }, false},
      {"lock file grown", "lock.mdb", [](std::string& b) { b.resize(1 << 20, '\x7f'); }, false},
  };
  const testing::TempDir dir;
  const fs::path sound = dir / "sound";
  const KvRecords records = make_walked_store(sound.string());
  for (const StoreDamage& damage : damages) {
    SCOPED_TRACE(std::string(damage.file) + " " + damage.name);
    const fs::path folder = dir / "case" / "conf";
    fs::remove_all(folder.parent_path());
    fs::create_directories(folder.parent_path());
    fs::copy(sound, folder);
    change_bytes(folder / damage.file, damage.change);
    const std::string damaged = testing::read_file(folder / damage.file);

    const ChildEnd end = run_in_child([&] { return use_as_the_indexer_does(folder.string(), records); });
    EXPECT_EQ(end.signal, "");
    const std::string kept = std::to_string(damage.set_aside ? 0 : records.size());
    EXPECT_EQ(end.report, kept + " records kept, 0 reads failed, written, cleared, " +
                              (damage.set_aside ? "1 notes" : "0 notes"));
    const std::vector<fs::path> aside = stores_set_aside(folder);
    ASSERT_EQ(aside.size(), damage.set_aside ? 1u : 0u);
    if (damage.set_aside) {
      EXPECT_EQ(testing::read_file(aside[0] / damage.file), damaged) << "kept as it was";
    }
  }
}

// What passes the check but LMDB refuses when it opens the store is set aside
// as well.
TEST(KvStoreDamageTest, AStoreLmdbRefusesIsSetAside) {
  const testing::TempDir dir;
  const fs::path folder = dir / "conf";
  make_walked_store(folder.string());
  fs::remove(folder / "lock.mdb");
  fs::create_directory(folder / "lock.mdb");
  const testing::CollectedLog log;
  auto store = KvStore::open(folder.string());
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_EQ(store->get("version").value_or("read failed"), std::nullopt);
  const std::vector<fs::path> aside = stores_set_aside(folder);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(fs::is_directory(aside[0] / "lock.mdb"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("the indexing records in " + folder.string() + " cannot be used (Is a directory"))
      << log.lines()[0];
}

// A new store begun in place of a damaged one is sound: the next start keeps
// what was written to it.
TEST(KvStoreDamageTest, TheNewStoreKeepsItsRecords) {
  const testing::TempDir dir;
  const fs::path folder = dir / "conf";
  make_walked_store(folder.string());
  change_bytes(folder / "data.mdb", [](std::string& b) { b.resize(12288); });
  const ChildEnd first = run_in_child([&]() -> std::string {
    auto store = KvStore::open(folder.string());
    if (!store) return store.error().display();
    if (store->get("version").value_or("read failed") != std::nullopt) return "the version is still there";
    return store->put("version", "0.6.1") ? "written" : "not written";
  });
  EXPECT_EQ(first.signal, "");
  ASSERT_EQ(first.report, "written");
  auto store = KvStore::open(folder.string());
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_EQ(store->get("version").value_or("read failed"), "0.6.1");
  EXPECT_EQ(stores_set_aside(folder).size(), 1u);
}

}  // namespace
}  // namespace quelto::files
