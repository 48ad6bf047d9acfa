// Installed applications from a fixed list, for tests; launching records
// the ids, or fails as if the starter were missing, and a launch can be
// refused later, as a starter that gave up after the call. Safe to share
// between threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/installed_apps.h"
#include "src/platform/process_launcher_fake.h"

namespace quelto::platform {

class FakeInstalledApps final : public InstalledApps {
 public:
  explicit FakeInstalledApps(std::vector<InstalledApp> apps = {}) : apps_(std::move(apps)) {}

  std::expected<std::vector<InstalledApp>, std::string> list() override {
    std::lock_guard lock(mutex_);
    if (list_error_) return std::unexpected(*list_error_);
    return apps_;
  }
  std::expected<void, common::IoError> launch(std::string_view app_id, Refused refused) override {
    std::lock_guard lock(mutex_);
    if (starter_missing_) return std::unexpected(common::IoError::from_errno(2));
    launched_.emplace_back(app_id);
    refusals_.add(std::move(refused));
    return {};
  }
  // Every launch so far that was not refused yet is refused now for `reason`.
  void refuse_launched(const std::string& reason) { refusals_.refuse_all(reason); }

  void set_apps(std::vector<InstalledApp> apps) {
    std::lock_guard lock(mutex_);
    apps_ = std::move(apps);
  }
  void fail_listing(std::string error) {
    std::lock_guard lock(mutex_);
    list_error_ = std::move(error);
  }
  void make_starter_missing() {
    std::lock_guard lock(mutex_);
    starter_missing_ = true;
  }
  std::vector<std::string> launched() const {
    std::lock_guard lock(mutex_);
    return launched_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<InstalledApp> apps_;
  std::optional<std::string> list_error_;
  bool starter_missing_ = false;
  std::vector<std::string> launched_;
  PendingRefusals refusals_;
};

}  // namespace quelto::platform
