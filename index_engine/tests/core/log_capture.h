// Collects the log lines written while it exists ("LEVEL target message").
// Installs the process logger, so tests using it must not run in parallel
// with other logging tests of the same binary (gtest runs them in order).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"

namespace korvane::testing {

class LogCapture {
 public:
  LogCapture() {
    quelto::log::reset_for_tests();
    quelto::log::set_logger(std::make_unique<Collector>(state_));
    quelto::log::set_max_level(quelto::log::LevelFilter::Debug);
  }
  ~LogCapture() { quelto::log::reset_for_tests(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  // The lines of one target.
  std::vector<std::string> lines_of(std::string_view target) const {
    std::vector<std::string> out;
    for (std::string& line : lines()) {
      const size_t space = line.find(' ');
      if (line.compare(space + 1, target.size() + 1, std::string(target) + " ") == 0) out.push_back(std::move(line));
    }
    return out;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  class Collector final : public quelto::log::Logger {
   public:
    explicit Collector(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool enabled(quelto::log::Level, std::string_view) const override { return true; }
    void log(const quelto::log::Record& r) override {
      std::lock_guard lock(state_->mutex);
      state_->lines.push_back(std::string(quelto::log::level_name(r.level)) + " " + std::string(r.target) + " " +
                              std::string(r.message));
    }
    void flush() override {}

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korvane::testing
