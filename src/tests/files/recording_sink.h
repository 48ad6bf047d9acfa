// A sink for the producers of index changes in tests: records every call and
// lets a test wait for the call it expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "src/tests/support/collected_log.h"
#include "src/files/index_sink.h"

namespace quelto::files {

using testing::CollectedLog;

struct SinkCall {
  bool added = true;  // false: a delete
  bool below = false;  // a delete of a folder's whole tree
  std::string name;
  std::string path;
  bool is_dir = false;
  std::string ext;

  bool operator==(const SinkCall&) const = default;
};

inline SinkCall added(std::string name, std::string path, bool is_dir, std::string ext) {
  return {true, false, std::move(name), std::move(path), is_dir, std::move(ext)};
}
inline SinkCall deleted(std::string path) { return {false, false, "", std::move(path), false, ""}; }
inline SinkCall deleted_below(std::string folder) { return {false, true, "", std::move(folder), false, ""}; }

class RecordingSink final : public FileIndexSink {
 public:
  void add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) override {
    record(added(std::string(name), std::string(path), is_dir, std::string(ext)));
  }
  void delete_by_path(std::string_view path) override { record(deleted(std::string(path))); }
  void delete_below(std::string_view folder) override { record(deleted_below(std::string(folder))); }
  // None: the recorded calls are what a test looks at.
  std::vector<std::string> paths_below(std::string_view) override { return {}; }
  void commit_index() override {
    std::lock_guard lock(mutex_);
    ++commits_;
  }
  size_t commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
  }
  // Kept for the test to run, as the index would after replacing itself.
  void when_replaced(std::function<void()> refill) override {
    std::lock_guard lock(mutex_);
    refill_ = std::move(refill);
  }
  std::function<void()> refill() const {
    std::lock_guard lock(mutex_);
    return refill_;
  }

  std::vector<SinkCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until `call` was recorded; false after a generous limit, so that a
  // missing call fails the test instead of hanging it.
  bool wait_for(const SinkCall& call) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& c : calls_)
        if (c == call) return true;
      return false;
    });
  }

 private:
  void record(SinkCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<SinkCall> calls_;
  size_t commits_ = 0;
  std::function<void()> refill_;
};

}  // namespace quelto::files
