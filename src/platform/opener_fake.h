// An Opener that opens nothing: it records the targets, or fails as if the
// opener program were missing; what it opened can be refused later, as an
// opener that gave up after the call. Safe to share between threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "src/platform/opener.h"
#include "src/platform/process_launcher_fake.h"

namespace quelto::platform {

class FakeOpener final : public Opener {
 public:
  ProcessCommand open_command(std::string_view target) const override {
    return {.program = "open", .args = {std::string(target)}};
  }
  std::expected<void, common::IoError> open(std::string_view target, Refused refused) override {
    std::lock_guard lock(mutex_);
    if (missing_) return std::unexpected(common::IoError::from_errno(2));
    opened_.emplace_back(target);
    refusals_.add(std::move(refused));
    return {};
  }
  std::expected<void, common::IoError> open_in_editor(std::string_view folder) override {
    std::lock_guard lock(mutex_);
    if (missing_) return std::unexpected(common::IoError::from_errno(2));
    edited_.emplace_back(folder);
    return {};
  }

  // Every open so far that was not refused yet is refused now for `reason`.
  void refuse_opened(const std::string& reason) { refusals_.refuse_all(reason); }
  void make_missing() {
    std::lock_guard lock(mutex_);
    missing_ = true;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::string> edited() const {
    std::lock_guard lock(mutex_);
    return edited_;
  }

 private:
  mutable std::mutex mutex_;
  bool missing_ = false;
  std::vector<std::string> opened_, edited_;
  PendingRefusals refusals_;
};

}  // namespace quelto::platform
