#include "src/files/lmdb_file_check.h"

#include <lmdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "common/testing/temp_dir.h"
#include "src/tests/files/damaged_store_files.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

using CheckedRecords = std::map<std::string, std::string>;

// An LMDB environment opened as the key-value store opens it, with its
// database "aaa".
class LmdbEnvironment {
 public:
  explicit LmdbEnvironment(const fs::path& folder) {
    if (mdb_env_create(&env_) != 0 || mdb_env_set_maxdbs(env_, 1) != 0 ||
        mdb_env_set_mapsize(env_, size_t{64} << 20) != 0)
      throw std::runtime_error("cannot make an environment");
    if (int rc = mdb_env_open(env_, folder.c_str(), 0, 0600); rc != 0) throw std::runtime_error(mdb_strerror(rc));
  }
  ~LmdbEnvironment() { mdb_env_close(env_); }
  LmdbEnvironment(const LmdbEnvironment&) = delete;
  LmdbEnvironment& operator=(const LmdbEnvironment&) = delete;

  // Runs `body` in a write transaction on the database and commits; LMDB's
  // code when it fails.
  template <class Body>
  int write(Body body) {
    MDB_txn* txn = nullptr;
    if (int rc = mdb_txn_begin(env_, nullptr, 0, &txn); rc != 0) return rc;
    MDB_dbi dbi = 0;
    int rc = mdb_dbi_open(txn, "aaa", MDB_CREATE, &dbi);
    if (rc == 0) rc = body(txn, dbi);
    if (rc != 0) {
      mdb_txn_abort(txn);
      return rc;
    }
    return mdb_txn_commit(txn);
  }

  unsigned depth() {
    MDB_txn* txn = nullptr;
    MDB_dbi dbi = 0;
    MDB_stat stat{};
    if (mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn) != 0) return 0;
    if (mdb_dbi_open(txn, "aaa", 0, &dbi) != 0 || mdb_stat(txn, dbi, &stat) != 0) stat.ms_depth = 0;
    mdb_txn_abort(txn);
    return stat.ms_depth;
  }

  // Every record, read with a cursor and each again by its key; LMDB's code
  // when a read fails or the two disagree.
  int read(CheckedRecords& records) {
    MDB_txn* txn = nullptr;
    if (int rc = mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn); rc != 0) return rc;
    MDB_dbi dbi = 0;
    MDB_cursor* cursor = nullptr;
    int rc = mdb_dbi_open(txn, "aaa", 0, &dbi);
    if (rc == MDB_NOTFOUND) rc = 0;
    else if (rc == 0) rc = mdb_cursor_open(txn, dbi, &cursor);
    MDB_val key, value;
    while (rc == 0 && cursor && (rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) == 0)
      records.emplace(std::string(static_cast<char*>(key.mv_data), key.mv_size),
                      std::string(static_cast<char*>(value.mv_data), value.mv_size));
    if (rc == MDB_NOTFOUND) rc = 0;
    for (const auto& [k, v] : records) {
      MDB_val found_key{k.size(), const_cast<char*>(k.data())};
      if (rc == 0) rc = mdb_get(txn, dbi, &found_key, &value);
      if (rc == 0 && std::string(static_cast<char*>(value.mv_data), value.mv_size) != v) rc = MDB_CORRUPTED;
    }
    if (cursor) mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    return rc;
  }

 private:
  MDB_env* env_ = nullptr;
};

MDB_val lmdb_val(const std::string& text) { return MDB_val{text.size(), const_cast<char*>(text.data())}; }

CheckedRecords checked_records(const fs::path& folder) {
  auto records = read_checked_lmdb_file((folder / "data.mdb").string(), "aaa");
  if (!records) throw std::runtime_error(records.error());
  return CheckedRecords(records->begin(), records->end());
}

// Runs transactions of puts, deletes and clears as the library pleases,
// with keys and values of every size it stores in its own ways (values
// on overflow pages, trees three levels deep); `after_commit` is called
// after each, with the records as they are. The depth the tree reached.
unsigned write_randomly(const fs::path& folder, uint64_t seed, int transactions,
                        const std::function<void(const CheckedRecords&)>& after_commit) {
  std::mt19937_64 random(seed);
  LmdbEnvironment env(folder);
  CheckedRecords model;
  unsigned depth = 0;
  for (int t = 0; t < transactions; ++t) {
    const int rc = env.write([&](MDB_txn* txn, MDB_dbi dbi) {
      if (random() % 100 == 0) {
        model.clear();
        return mdb_drop(txn, dbi, 0);
      }
      for (uint64_t n = 1 + random() % 20; n > 0; --n) {
        if (random() % 4 == 0 && !model.empty()) {
          auto it = model.lower_bound(std::to_string(random()));
          if (it == model.end()) it = model.begin();
          MDB_val key = lmdb_val(it->first);
          if (int rc = mdb_del(txn, dbi, &key, nullptr); rc != 0) return rc;
          model.erase(it);
          continue;
        }
        const std::string key = std::to_string(random() % 3000) + std::string(random() % 3 == 0 ? 300 : 1, 'k');
        const uint64_t kind = random() % 10;
        const std::string value = kind == 0   ? std::string(3000 + random() % 9000, 'v')
                                  : kind == 1 ? std::string(1000 + random() % 1500, 'w')
                                              : std::to_string(random());
        MDB_val k = lmdb_val(key), v = lmdb_val(value);
        if (int rc = mdb_put(txn, dbi, &k, &v, 0); rc != 0) return rc;
        model[key] = value;
      }
      return 0;
    });
    EXPECT_EQ(rc, 0) << mdb_strerror(rc);
    after_commit(model);
    depth = std::max(depth, env.depth());
  }
  return depth;
}

// Whatever the library writes passes the check, and the check reads the
// records the library holds: a store refused here would be set aside at
// every start.
TEST(LmdbFileCheckTest, EveryStoreTheLibraryWritesPassesWithItsRecords) {
  const testing::TempDir dir;
  EXPECT_EQ(checked_records(dir.path()), CheckedRecords{}) << "no file: a new store";
  testing::write_file(dir / "data.mdb", "");
  EXPECT_EQ(checked_records(dir.path()), CheckedRecords{}) << "an empty file: a new store";
  fs::remove(dir / "data.mdb");
  {
    LmdbEnvironment fresh(dir.path());
    EXPECT_EQ(checked_records(dir.path()), CheckedRecords{}) << "no database made yet";
  }
  for (uint64_t seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const testing::TempDir store;
    const unsigned depth = write_randomly(store.path(), seed, 300, [&](const CheckedRecords& model) {
      EXPECT_EQ(checked_records(store.path()), model);
    });
    EXPECT_GE(depth, 3u) << "branch pages above branch pages";
  }
}

// Damage anywhere in the file: the check refuses the file, or LMDB opens it,
// finds the records the check read, writes and clears without a fault.
TEST(LmdbFileCheckTest, WhatTheCheckAcceptsLmdbUsesWithoutAFault) {
  const testing::TempDir dir;
  const fs::path sound = dir / "sound";
  fs::create_directories(sound);
  write_randomly(sound, 7, 150, [](const CheckedRecords&) {});
  const std::string data = testing::read_file(sound / "data.mdb");
  std::mt19937_64 random(11);
  int accepted = 0, refused = 0;
  for (int n = 0; n < 200; ++n) {
    std::string damaged = data;
    const uint64_t kind = random() % 3;
    // Half of it in the meta pages.
    const size_t span = random() % 2 ? 8192 : damaged.size();
    if (kind == 0) damaged.resize(random() % damaged.size());
    for (uint64_t flips = 1 + random() % 8; kind == 1 && flips > 0; --flips) damaged[random() % span] ^= 1 + random() % 255;
    if (kind == 2) {
      const size_t from = random() % span;
      std::fill_n(damaged.begin() + from, std::min<size_t>(damaged.size() - from, 1 + random() % 4096), '\0');
    }
    const fs::path folder = dir / "case";
    fs::remove_all(folder);
    fs::create_directories(folder);
    testing::write_file(folder / "data.mdb", damaged);
    auto records = read_checked_lmdb_file((folder / "data.mdb").string(), "aaa");
    if (!records) {
      ++refused;
      continue;
    }
    ++accepted;
    const CheckedRecords expected(records->begin(), records->end());
    const ChildEnd end = run_in_child([&]() -> std::string {
      try {
        LmdbEnvironment env(folder);
        CheckedRecords found;
        if (int rc = env.read(found); rc != 0) return mdb_strerror(rc);
        if (found != expected) return "LMDB finds other records than the check";
        int rc = env.write([](MDB_txn* txn, MDB_dbi dbi) {
          MDB_val key{4, const_cast<char*>("next")}, value{1, const_cast<char*>("1")};
          return mdb_put(txn, dbi, &key, &value, 0);
        });
        if (rc == 0) rc = env.write([](MDB_txn* txn, MDB_dbi dbi) { return mdb_drop(txn, dbi, 0); });
        return rc == 0 ? "used" : mdb_strerror(rc);
      } catch (const std::exception& e) {
        return e.what();
      }
    });
    EXPECT_EQ(end.signal, "") << "copy " << n;
    EXPECT_EQ(end.report, "used") << "copy " << n;
  }
  // Both sides of the check are met.
  EXPECT_GT(accepted, 40);
  EXPECT_GT(refused, 40);
}

}  // namespace
}  // namespace quelto::files
