// A ProcessLauncher that starts nothing: it records every command and
// answers with a set output, or with "not found" for programs marked
// missing; a watched program runs until the test ends it. Safe to share
// between threads.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/platform/process_launcher.h"

namespace quelto::platform {

// The refusal notices of fake openings still running, until a test refuses
// them all. Safe to share between threads.
class PendingRefusals {
 public:
  void add(Refused refused) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(refused));
  }
  // Each notice once, outside the lock: a notice may start another opening.
  void refuse_all(const std::string& reason) {
    std::vector<Refused> refusing;
    {
      std::lock_guard lock(mutex_);
      refusing.swap(pending_);
    }
    for (const Refused& refused : refusing)
      if (refused) refused(reason);
  }

 private:
  std::mutex mutex_;
  std::vector<Refused> pending_;
};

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
  std::expected<void, common::IoError> start_watched(const ProcessCommand& command, ProgramEnded ended) override {
    std::lock_guard lock(mutex_);
    if (missing_.contains(command.program)) return std::unexpected(common::IoError::from_errno(2));
    watched_.push_back(command);
    running_.push_back(std::move(ended));
    return {};
  }

  // Every watched program still running ends now, as `end` says.
  void end_watched(const ProgramEnd& end) {
    std::vector<ProgramEnded> ending;
    {
      std::lock_guard lock(mutex_);
      ending.swap(running_);
    }
    for (const ProgramEnded& ended : ending)
      if (ended) ended(end);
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
  std::vector<ProcessCommand> watched() const {
    std::lock_guard lock(mutex_);
    return watched_;
  }

 private:
  mutable std::mutex mutex_;
  CapturedOutput output_;
  std::set<std::string> missing_;
  std::vector<ProcessCommand> captured_, detached_, watched_;
  std::vector<ProgramEnded> running_;
};

}  // namespace quelto::platform
