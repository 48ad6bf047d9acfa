#include "src/files/kv_store.h"

#include <lmdb.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "common/json/reader.h"
#include "common/log.h"
#include "src/files/aside_name.h"
#include "src/files/file_utils.h"
#include "src/files/lmdb_file_check.h"
#include "src/platform/private_files.h"

namespace quelto::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKvStoreLog = "app::files";
constexpr const char* kBucket = "aaa";
// The records are a few hundred short texts; the map is address space only,
// the file grows with what is written.
constexpr size_t kMapSize = size_t{64} << 20;

common::IoError lmdb_error(int rc) {
  if (rc > 0) return common::IoError::from_errno(rc);
  return common::IoError(common::IoErrorKind::Other, mdb_strerror(rc));
}

MDB_val as_val(std::string_view text) { return MDB_val{text.size(), const_cast<char*>(text.data())}; }

// Runs `body` inside a write transaction and commits it (which syncs).
template <class Body>
std::expected<void, common::IoError> write_transaction(MDB_env* env, Body body) {
  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(env, nullptr, 0, &txn); rc != 0) return std::unexpected(lmdb_error(rc));
  if (int rc = body(txn); rc != 0) {
    mdb_txn_abort(txn);
    return std::unexpected(lmdb_error(rc));
  }
  if (int rc = mdb_txn_commit(txn); rc != 0) return std::unexpected(lmdb_error(rc));
  return {};
}

// Why LMDB must not map the store in `folder`: a file it would fault on or
// read outside of, or a value that is not text, which every later read of
// it would fail on.
std::optional<std::string> store_damage(const std::string& folder) {
  auto records = read_checked_lmdb_file(folder + "/data.mdb", kBucket);
  if (!records) return records.error();
  for (const auto& [key, value] : *records)
    if (!json::is_valid_utf8(value)) return "a value is not UTF-8 text";
  return std::nullopt;
}

// Whether LMDB refused the files themselves rather than the system failing
// it (a full disk, a folder it may not write, no memory or descriptors
// left), which a new store would meet as well, losing the records for
// nothing.
bool refused_files(const common::IoError& error) {
  if (!error.os_code()) return true;
  for (int system_failure : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, ENOMEM, EMFILE, ENFILE})
    if (*error.os_code() == system_failure) return false;
  return true;
}

// Moves the store in `folder` aside for inspection and makes the folder
// again, empty, for a new store.
std::expected<void, common::IoError> set_store_aside(const std::string& folder, const std::string& reason) {
  const fs::path aside = aside_name_for(folder);
  std::error_code ec;
  fs::rename(folder, aside, ec);
  if (!ec) ec = platform::create_private_folders(folder);
  if (ec) return std::unexpected(common::IoError::from_errno(ec.value()));
  log::warn(kKvStoreLog,
            "the indexing records in {} cannot be used ({}); kept them as {} and began new ones, so the disks are "
            "walked again",
            folder, reason, aside.string());
  return {};
}

}  // namespace

std::expected<KvStore, common::IoError> KvStore::open(const std::string& folder) {
  if (std::error_code ec = platform::create_private_folders(folder))
    return std::unexpected(common::IoError::from_errno(ec.value()));
  if (const std::optional<std::string> damage = store_damage(folder)) {
    if (auto aside = set_store_aside(folder, *damage); !aside) return std::unexpected(aside.error());
    return open_checked(folder);
  }
  auto opened = open_checked(folder);
  if (opened || !refused_files(opened.error())) return opened;
  if (auto aside = set_store_aside(folder, opened.error().display()); !aside) return std::unexpected(aside.error());
  return open_checked(folder);
}

std::expected<KvStore, common::IoError> KvStore::open_checked(const std::string& folder) {
  MDB_env* env = nullptr;
  if (int rc = mdb_env_create(&env); rc != 0) return std::unexpected(lmdb_error(rc));
  KvStore store(env, 0);  // closes the environment on every early return
  if (int rc = mdb_env_set_maxdbs(env, 1); rc != 0) return std::unexpected(lmdb_error(rc));
  if (int rc = mdb_env_set_mapsize(env, kMapSize); rc != 0) return std::unexpected(lmdb_error(rc));
  if (int rc = mdb_env_open(env, folder.c_str(), 0, 0600); rc != 0) return std::unexpected(lmdb_error(rc));
  auto opened =
      write_transaction(env, [&](MDB_txn* txn) { return mdb_dbi_open(txn, kBucket, MDB_CREATE, &store.bucket_); });
  if (!opened) return std::unexpected(opened.error());
  return store;
}

KvStore::KvStore(KvStore&& other) noexcept : env_(std::exchange(other.env_, nullptr)), bucket_(other.bucket_) {}

KvStore& KvStore::operator=(KvStore&& other) noexcept {
  if (this != &other) {
    if (env_) mdb_env_close(env_);
    env_ = std::exchange(other.env_, nullptr);
    bucket_ = other.bucket_;
  }
  return *this;
}

KvStore::~KvStore() {
  if (env_) mdb_env_close(env_);
}

std::expected<std::optional<std::string>, common::IoError> KvStore::get(std::string_view key) const {
  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn); rc != 0) return std::unexpected(lmdb_error(rc));
  MDB_val k = as_val(key);
  MDB_val v{};
  int rc = mdb_get(txn, bucket_, &k, &v);
  std::optional<std::string> value;
  if (rc == 0) value.emplace(static_cast<const char*>(v.mv_data), v.mv_size);
  mdb_txn_abort(txn);
  if (rc == MDB_NOTFOUND) return std::nullopt;
  if (rc != 0) return std::unexpected(lmdb_error(rc));
  if (!json::is_valid_utf8(*value)) {
    return std::unexpected(common::IoError(common::IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return value;
}

std::expected<void, common::IoError> KvStore::put(std::string_view key, std::string_view value) {
  return write_transaction(env_, [&](MDB_txn* txn) {
    MDB_val k = as_val(key);
    MDB_val v = as_val(value);
    return mdb_put(txn, bucket_, &k, &v, 0);
  });
}

std::expected<void, common::IoError> KvStore::clear() {
  return write_transaction(env_, [&](MDB_txn* txn) { return mdb_drop(txn, bucket_, 0); });
}

KvStoreError::KvStoreError(const common::IoError& error) : std::runtime_error("key-value store: " + error.display()) {}

std::string kv_store_dir() { return app_data_dir() + "/queltocachedata/conf"; }

KvStore& kv_store() {
  // Never destroyed: the indexing threads, which nobody joins, may still use
  // it while the process ends.
  static auto* const store = new std::expected<KvStore, common::IoError>(KvStore::open(kv_store_dir()));
  if (!*store) throw KvStoreError(store->error());
  return **store;
}

std::optional<std::string> kv_get(std::string_view key) {
  auto value = kv_store().get(key);
  if (!value) throw KvStoreError(value.error());
  return std::move(*value);
}

void kv_put(std::string_view key, std::string_view value) {
  if (auto done = kv_store().put(key, value); !done) throw KvStoreError(done.error());
}

std::expected<void, common::IoError> kv_clear() { return kv_store().clear(); }

}  // namespace quelto::files
