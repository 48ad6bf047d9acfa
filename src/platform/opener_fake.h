// An Opener that opens nothing: it records the targets, or fails as if the
// opener program were missing. Safe to share between threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "src/platform/opener.h"

namespace quelto::platform {

class FakeOpener final : public Opener {
 public:
  ProcessCommand open_command(std::string_view target) const override {
    return {.program = "open", .args = {std::string(target)}};
  }
  std::expected<void, common::IoError> open(std::string_view target) override {
    return record(opened_, target);
  }
  std::expected<void, common::IoError> open_in_editor(std::string_view folder) override {
    return record(edited_, folder);
  }

  // Later opens fail as an opener that refused the target for `reason`.
  void refuse(std::string reason) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(reason);
  }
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
  std::expected<void, common::IoError> record(std::vector<std::string>& into, std::string_view target) {
    std::lock_guard lock(mutex_);
    if (missing_) return std::unexpected(common::IoError::from_errno(2));
    if (!refusal_.empty()) return std::unexpected(common::IoError(common::IoErrorKind::Other, refusal_));
    into.emplace_back(target);
    return {};
  }

  mutable std::mutex mutex_;
  bool missing_ = false;
  std::string refusal_;
  std::vector<std::string> opened_, edited_;
};

}  // namespace quelto::platform
