// Test helpers for the producers of index changes: a sink that records every
// call and lets a test wait for the call it expects, and a log collector.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "src/files/index_sink.h"

namespace quelto::files {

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

// Keeps the messages of every record logged while it lives.
class CollectedLog {
 public:
  CollectedLog() {
    log::reset_for_tests();
    log::set_logger(std::make_unique<Collector>(this));
    log::set_max_level(log::LevelFilter::Trace);
  }
  ~CollectedLog() { log::reset_for_tests(); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t count(std::string_view line) const {
    size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
  }

 private:
  struct Collector final : log::Logger {
    explicit Collector(CollectedLog* log) : log_(log) {}
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record& r) override {
      std::lock_guard lock(log_->mutex_);
      log_->lines_.emplace_back(r.message);
    }
    void flush() override {}
    CollectedLog* log_;
  };
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace quelto::files
