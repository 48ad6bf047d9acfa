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
  std::string name;
  std::string path;
  bool is_dir = false;
  std::string ext;

  bool operator==(const SinkCall&) const = default;
};

inline SinkCall added(std::string name, std::string path, bool is_dir, std::string ext) {
  return {true, std::move(name), std::move(path), is_dir, std::move(ext)};
}
inline SinkCall deleted(std::string path) { return {false, "", std::move(path), false, ""}; }

class RecordingSink final : public FileIndexSink {
 public:
  void add_file_doc(std::string_view name, std::string_view path, bool is_dir, std::string_view ext) override {
    record({true, std::string(name), std::string(path), is_dir, std::string(ext)});
  }
  void delete_by_path(std::string_view path) override { record(deleted(std::string(path))); }
  void commit_index() override {
    std::lock_guard lock(mutex_);
    ++commits_;
  }
  size_t commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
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
};

}  // namespace quelto::files
