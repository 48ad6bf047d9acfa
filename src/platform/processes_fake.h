// Processes that exist only in a list, for tests: stopping removes the
// records of that exact name. Safe to share between threads.
#pragma once

#include <algorithm>
#include <mutex>

#include "src/platform/processes.h"

namespace quelto::platform {

class FakeProcesses final : public Processes {
 public:
  explicit FakeProcesses(std::vector<ProcessRecord> records) : records_(std::move(records)) {}

  void set(std::vector<ProcessRecord> records) {
    std::lock_guard lock(mutex_);
    records_ = std::move(records);
  }

  std::expected<std::vector<ProcessRecord>, common::IoError> list() const override {
    std::lock_guard lock(mutex_);
    return records_;
  }
  StopReport stop_by_name(std::string_view name) override {
    std::lock_guard lock(mutex_);
    StopReport report;
    report.stopped = static_cast<size_t>(
        std::erase_if(records_, [&](const ProcessRecord& r) { return r.name == name; }));
    return report;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ProcessRecord> records_;
};

}  // namespace quelto::platform
