// A ProcessLauncher that starts nothing: it records every command and
// answers with a set output, or with "not found" for programs marked
// missing. Safe to share between threads.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/platform/process_launcher.h"

namespace quelto::platform {

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  std::expected<CapturedOutput, common::IoError> run_captured(const ProcessCommand& command) override {
    std::lock_guard lock(mutex_);
    if (missing_.contains(command.program)) return std::unexpected(common::IoError::from_errno(2));
    captured_.push_back(command);
    return output_;
  }
  std::expected<void, common::IoError> start_detached(const ProcessCommand& command) override {
    std::lock_guard lock(mutex_);
    if (missing_.contains(command.program)) return std::unexpected(common::IoError::from_errno(2));
    detached_.push_back(command);
    return {};
  }

  // What every captured run answers from now on.
  void answer(CapturedOutput output) {
    std::lock_guard lock(mutex_);
    output_ = std::move(output);
  }
  // Commands of this program cannot be started from now on.
  void make_missing(std::string program) {
    std::lock_guard lock(mutex_);
    missing_.insert(std::move(program));
  }
  std::vector<ProcessCommand> captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
  }
  std::vector<ProcessCommand> detached() const {
    std::lock_guard lock(mutex_);
    return detached_;
  }

 private:
  mutable std::mutex mutex_;
  CapturedOutput output_;
  std::set<std::string> missing_;
  std::vector<ProcessCommand> captured_, detached_;
};

}  // namespace quelto::platform
