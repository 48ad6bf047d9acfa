/*
 * Keeps ordered key-value entries in memory and writes them to one JSON file from a single
 * background thread. That thread loads the file, runs the operations queued meanwhile, then waits
 * for saves until the store is destroyed. Changes touch memory alone and reach the file through a
 * later save, which hands the thread a snapshot sharing its values with the live entries. One
 * mutex guards the shared state, and one condition variable signals loading done, a save asked
 * for, a save finished and shutdown.
 */
#include "src/shell/page_store.h"

#include <chrono>
#include <exception>
#include <system_error>

#include "common/json/ordered.h"
#include "common/log.h"
#include "src/platform/file_replace.h"
#include "src/platform/private_files.h"

namespace quelto::shell {
namespace {

constexpr std::string_view kPageStoreLog = "app::shell";

// What one key and its value add to the stored text.
size_t entry_size(const std::string& key, const PageStore::Json& value) {
  // The 2 covers the colon and a comma. Key a with value 1 counts 3 + 1 + 2 = 6, so with the
  // braces the total is 8 for the 7 bytes of {"a":1}, whose first entry has no comma.
  return PageStore::Json(key).dump().size() + value.dump().size() + 2;
}

}  // namespace

PageStore::PageStore(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  std::lock_guard lock(mutex_);
  // With no file there is nothing to wait for: both flags are set here, and the first save starts
  // the thread. An error from exists() also counts as no file.
  if (!std::filesystem::exists(file_, ec)) {
    read_ = loaded_ = true;
    return;
  }
  start_thread();
}

PageStore::~PageStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PageStore::start_thread() {
  if (!thread_.joinable()) thread_ = common::NamedThread("page-store", [this] { run_thread(); });
}

void PageStore::load() {
  const auto started = std::chrono::steady_clock::now();
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> places;
  size_t text_size = 2;
  std::optional<std::string> problem;
  if (auto text = platform::read_whole_file(file_); !text) {
    problem = "cannot read " + file_.string() + ": " + text.error().display();
  } else if (auto parsed = json::parse_ordered(*text); !parsed || !parsed->is_object()) {
    problem = file_.string() + " does not hold a JSON object";
  } else {
    auto& members = parsed->get_ref<Json::object_t&>();
    entries.reserve(members.size());
    places.reserve(members.size());
    for (auto& [key, value] : members) {
      const size_t size = entry_size(key, value);
      places.emplace(key, entries.size());
      entries.push_back(Entry{key, std::make_shared<const Json>(std::move(value)), size});
      text_size += size;
    }
    log::info(kPageStoreLog, "the page store read {} keys ({:.1f} KB) in {:.1f} ms", entries.size(),
              static_cast<double>(text->size()) / 1024,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  if (problem) log::warn(kPageStoreLog, "the page store starts empty: {}", *problem);
  {
    // Built in locals without the lock, so when_loaded can still queue during the read, and an
    // exception before this point leaves the store empty.
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
    places_ = std::move(places);
    text_size_ = text_size;
    load_problem_ = std::move(problem);
    read_ = true;
  }
  changed_.notify_all();
}

void PageStore::run_thread() {
  bool read = false;
  {
    std::lock_guard lock(mutex_);
    read = read_;
  }
  if (!read) {
    try {
      load();
    } catch (const std::exception& e) {
      log::error(kPageStoreLog, "the page store could not be read: {}", e.what());
      std::lock_guard lock(mutex_);
      // Set even after a failure, or get, set and save would wait in wait_read for good.
      read_ = true;
    }
    changed_.notify_all();
  }
  // What the page asked for while the file was read, in its order.
  for (;;) {
    std::vector<std::function<void(bool)>> queued;
    {
      std::lock_guard lock(mutex_);
      if (after_load_.empty()) {
        // Set under the same lock that found the queue empty, so a new operation cannot run ahead
        // of one still queued.
        loaded_ = true;
        break;
      }
      queued.swap(after_load_);
    }
    for (auto& operation : queued) {
      try {
        operation(true);
      } catch (const std::exception& e) {
        log::error(kPageStoreLog, "a page store operation failed: {}", e.what());
      }
    }
  }
  // The saves, each the latest asked for when the one before was written.
  for (;;) {
    std::optional<Snapshot> snapshot;
    std::vector<std::function<void(Outcome)>> waiting;
    uint64_t asked = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || pending_.has_value(); });
      // Tests pending_ rather than stopping_, so a save asked for just before destruction is still
      // written.
      if (!pending_) return;
      snapshot.swap(pending_);
      // Saves asked for during a write collapse into one: three of them leave the newest snapshot
      // and three callbacks, which all get its outcome.
      waiting.swap(pending_written_);
      asked = saves_asked_;
    }
    Outcome outcome = std::unexpected(std::string("the store could not be written"));
    try {
      outcome = write(*snapshot);
    } catch (const std::exception& e) {
      outcome = std::unexpected("cannot write " + file_.string() + ": " + e.what());
    }
    if (!outcome) log::warn(kPageStoreLog, "the page store was not saved: {}", outcome.error());
    {
      std::lock_guard lock(mutex_);
      // Advances after a failed write too, so flush does not hang on a file that cannot be
      // written. The callbacks come later, so flush may return before they run.
      saves_written_ = asked;
    }
    changed_.notify_all();
    for (auto& written : waiting) {
      try {
        if (written) written(outcome);
      } catch (const std::exception& e) {
        log::error(kPageStoreLog, "a page store save's answer failed: {}", e.what());
      }
    }
  }
}

void PageStore::when_loaded(std::function<void(bool deferred)> operation) {
  {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
      after_load_.push_back(std::move(operation));
      return;
    }
  }
  operation(false);
}

void PageStore::wait_read(std::unique_lock<std::mutex>& lock) const {
  // Waits for read_, not loaded_: queued operations call get and set on the store's own thread
  // while loaded_ is still false, and would otherwise wait for themselves.
  changed_.wait(lock, [&] { return read_; });
}

PageStore::Json PageStore::get(const std::string& key) const {
  std::unique_lock lock(mutex_);
  wait_read(lock);
  auto found = places_.find(key);
  return found == places_.end() ? Json(nullptr) : *entries_[found->second].value;
}

PageStore::Outcome PageStore::set(const std::string& key, Json value) {
  const size_t size = entry_size(key, value);
  if (size > kMaxPageStoreValue)
    return std::unexpected("the value of " + key + " is larger than " + std::to_string(kMaxPageStoreValue) + " bytes");
  auto shared = std::make_shared<const Json>(std::move(value));
  std::unique_lock lock(mutex_);
  wait_read(lock);
  auto found = places_.find(key);
  const size_t replaced = found == places_.end() ? 0 : entries_[found->second].size;
  // The replaced entry's size is part of text_size_, so the subtraction cannot wrap: at 100 bytes,
  // replacing 30 with 50 gives 120.
  if (text_size_ - replaced + size > kMaxPageStoreText)
    return std::unexpected("the store would be larger than " + std::to_string(kMaxPageStoreText) + " bytes");
  if (found == places_.end()) {
    places_.emplace(key, entries_.size());
    entries_.push_back(Entry{key, std::move(shared), size});
  } else {
    // Swaps the pointer instead of changing the value, so a snapshot awaiting its write keeps the
    // old one.
    entries_[found->second].value = std::move(shared);
    entries_[found->second].size = size;
  }
  text_size_ = text_size_ - replaced + size;
  return {};
}

void PageStore::save(std::function<void(Outcome)> written) {
  {
    std::unique_lock lock(mutex_);
    wait_read(lock);
    pending_ = entries_;  // keys and shared values: the values themselves are not copied
    pending_written_.push_back(std::move(written));
    ++saves_asked_;
    start_thread();
  }
  changed_.notify_all();
}

// Must not be called on the store's own thread, which would wait for a write that it alone
// performs.
PageStore::Outcome PageStore::save() {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Outcome> outcome;
  save([&](Outcome o) {
    std::lock_guard lock(mutex);
    outcome = std::move(o);
    // Notified under the lock because mutex and done live on the waiter's stack and are gone once
    // it returns.
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return outcome.has_value(); });
  return std::move(*outcome);
}

void PageStore::flush() {
  std::unique_lock lock(mutex_);
  const uint64_t asked = saves_asked_;
  changed_.wait(lock, [&] { return saves_written_ >= asked; });
}

const std::optional<std::string>& PageStore::load_problem() const {
  std::unique_lock lock(mutex_);
  wait_read(lock);
  // The reference stays valid past the lock because load alone writes this field, together with
  // read_.
  return load_problem_;
}

PageStore::Outcome PageStore::write(const Snapshot& snapshot) const {
  std::string text = "{";
  for (const Entry& entry : snapshot) {
    if (text.size() > 1) text += ',';
    text += Json(entry.key).dump();
    text += ':';
    text += entry.value->dump();
  }
  text += '}';
  if (std::error_code ec = platform::create_private_folders(file_.parent_path()))
    return std::unexpected("cannot create " + file_.parent_path().string() + ": " + ec.message());
  if (auto written = platform::replace_file(file_, text, platform::kPrivateFileMode); !written)
    return std::unexpected("cannot write " + file_.string() + ": " + written.error().display());
  return {};
}

}  // namespace quelto::shell
