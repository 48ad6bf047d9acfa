#include "src/files/kv_store.h"

#include <lmdb.h>

#include <filesystem>
#include <utility>

#include "common/json/reader.h"
#include "src/files/file_utils.h"
#include "src/platform/private_files.h"

namespace quelto::files {
namespace {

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

}  // namespace

std::expected<KvStore, common::IoError> KvStore::open(const std::string& folder) {
  if (std::error_code ec = platform::create_private_folders(folder))
    return std::unexpected(common::IoError::from_errno(ec.value()));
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
