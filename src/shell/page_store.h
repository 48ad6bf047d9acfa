// The page's key-value store: one JSON object kept in memory and written to
// ".settings.dat" in the data folder only when the page saves. The file is
// replaced in one step and readable by the user alone. A file that cannot
// be read as a JSON object is left in place and the store starts empty;
// the page's next save replaces it. Values are bounded (`kMaxPageStoreValue`
// bytes of JSON text each, `kMaxPageStoreText` for the whole store), far
// beyond what the page keeps, so that the file stays small enough to be
// written at every save.
//
// Neither reading the file nor writing it holds the caller: the store has a
// thread of its own ("page-store") that reads the file at start and then
// writes each save, in the order the saves were asked for, so that a later
// save is never overwritten by an earlier one. A save writes the store as it
// was when the save was asked for; the store's destruction, and `flush`,
// return once every save asked for is written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/thread.h"

namespace quelto::shell {

inline constexpr const char* kPageStoreFile = ".settings.dat";
inline constexpr size_t kMaxPageStoreValue = size_t{1} << 20;
inline constexpr size_t kMaxPageStoreText = size_t{8} << 20;

class PageStore {
 public:
  using Json = nlohmann::ordered_json;
  using Outcome = std::expected<void, std::string>;

  // Starts reading `file`, when it exists, on the store's thread.
  explicit PageStore(std::filesystem::path file);
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // Runs `operation` at once, with false, when the file is read; otherwise
  // queues it to run on the store's thread once the file is read, with true,
  // in the order queued. Used by callers that must not wait for the read.
  void when_loaded(std::function<void(bool deferred)> operation);

  // Each of these waits for the file to be read.
  // The value under `key`; null when absent.
  Json get(const std::string& key) const;
  // Refused, with the reason, past the bounds; the store is then unchanged.
  Outcome set(const std::string& key, Json value);
  // Writes every key, as they are now, on the store's thread; `written` is
  // called there once the file holds this save or a later one, with the
  // outcome (an error text when the file cannot be written).
  void save(std::function<void(Outcome)> written);
  // The same, waiting for the outcome.
  Outcome save();
  // Returns once every save asked for before it is written.
  void flush();

  // Why the file was not taken at start, if it was not.
  const std::optional<std::string>& load_problem() const;

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const Json> value;  // shared with the saves not yet written
    size_t size = 0;                    // what it adds to the stored text
  };
  using Snapshot = std::vector<Entry>;

  void load();
  void wait_read(std::unique_lock<std::mutex>& lock) const;
  void run_thread();
  void start_thread();  // under `mutex_`
  Outcome write(const Snapshot& snapshot) const;

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // The store, in the order its keys were first set.
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> places_;  // key -> its entry
  size_t text_size_ = 2;  // of the store as stored, give or take the separators
  std::optional<std::string> load_problem_;
  bool read_ = false;    // the file's keys are in the store
  bool loaded_ = false;  // and what was queued meanwhile has run
  std::vector<std::function<void(bool)>> after_load_;
  // The latest save not yet written, and who waits for it.
  std::optional<Snapshot> pending_;
  std::vector<std::function<void(Outcome)>> pending_written_;
  uint64_t saves_asked_ = 0;
  uint64_t saves_written_ = 0;
  bool stopping_ = false;
  common::NamedThread thread_;  // last: started and joined while the rest exists
};

}  // namespace quelto::shell
