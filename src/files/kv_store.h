// The file indexer's bookkeeping between runs: one bucket ("aaa") of an LMDB
// store in the folder "queltocachedata/conf" of the data folder. Keys and
// values are UTF-8 texts. A put is durable when it returns; the store
// serialises its own operations, so any thread may use it without a lock of
// ours. LMDB limits keys to 1..511 bytes; longer keys are refused.
#pragma once

#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/io_error.h"

struct MDB_env;

namespace quelto::files {

class KvStore {
 public:
  // Opens the store in `folder` (created with its missing parents) and the
  // bucket, creating both when absent. Only one KvStore per folder may be
  // open in a process at a time. The files are checked before LMDB maps
  // them (see lmdb_file_check.h); a store that fails the check, holds a
  // value that is not text, or that LMDB refuses is kept aside as
  // "<folder>.unreadable-<seconds>" and a new, empty one begun, which the
  // log says. What the store held is then forgotten, as if it had never
  // been written: the indexing life cycle cleans the index and walks again.
  static std::expected<KvStore, common::IoError> open(const std::string& folder);

  KvStore(KvStore&& other) noexcept;
  KvStore& operator=(KvStore&& other) noexcept;
  ~KvStore();

  // None when the key is absent; an error when the read fails or the value
  // is not UTF-8 text.
  std::expected<std::optional<std::string>, common::IoError> get(std::string_view key) const;
  // Replaces any earlier value; synced to disk before it returns.
  std::expected<void, common::IoError> put(std::string_view key, std::string_view value);
  // Removes every key of the bucket.
  std::expected<void, common::IoError> clear();

 private:
  KvStore(MDB_env* env, unsigned int bucket) : env_(env), bucket_(bucket) {}
  // Opens the store in the existing `folder`, whose files were checked.
  static std::expected<KvStore, common::IoError> open_checked(const std::string& folder);

  MDB_env* env_ = nullptr;
  unsigned int bucket_ = 0;
};

// What a caller of the process-wide store gets when it cannot be opened or
// a read or write fails: nothing sensible can go on without the records.
class KvStoreError : public std::runtime_error {
 public:
  explicit KvStoreError(const common::IoError& error);
};

// app_data_dir() + "/queltocachedata/conf".
std::string kv_store_dir();

// The process-wide store, opened in kv_store_dir() on first use. When that
// fails, this and every later call throws KvStoreError.
KvStore& kv_store();

// Operations on the process-wide store; they throw KvStoreError on failure.
std::optional<std::string> kv_get(std::string_view key);
void kv_put(std::string_view key, std::string_view value);
// Clearing reports its failure instead, since the caller may carry on without
// it; a store that cannot be opened still throws.
std::expected<void, common::IoError> kv_clear();

}  // namespace quelto::files
