// Collects the messages of every record logged while it lives, for tests
// that check what was logged.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace quelto::testing {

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
  // How many records of `level` had the message `line`.
  size_t count(log::Level level, std::string_view line) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (size_t i = 0; i < lines_.size(); ++i) n += levels_[i] == level && lines_[i] == line;
    return n;
  }

 private:
  struct Collector final : log::Logger {
    explicit Collector(CollectedLog* log) : log_(log) {}
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record& r) override {
      std::lock_guard lock(log_->mutex_);
      log_->lines_.emplace_back(r.message);
      log_->levels_.push_back(r.level);
    }
    void flush() override {}
    CollectedLog* log_;
  };
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<log::Level> levels_;
};

}  // namespace quelto::testing
