// A Drives implementation that reports a fixed list, for tests.
#pragma once

#include <utility>
#include <vector>

#include "src/platform/drives.h"

namespace quelto::platform {

class FakeDrives final : public Drives {
 public:
  explicit FakeDrives(std::vector<Drive> drives) : drives_(std::move(drives)) {}
  std::vector<Drive> list() const override { return drives_; }

 private:
  std::vector<Drive> drives_;
};

}  // namespace quelto::platform
