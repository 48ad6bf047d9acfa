// A clipboard history of fixed entries, for tests: it can be made
// unreadable, and it records which entries were put back on the clipboard.
#pragma once

#include <utility>
#include <vector>

#include "src/platform/clipboard_history.h"

namespace quelto::platform {

struct FakeClipboardHistory final : ClipboardHistory {
  std::vector<ClipboardEntry> entries;
  bool unreadable = false;
  SetContentStatus status = SetContentStatus::Success;
  std::vector<uint64_t> set_ids;

  std::expected<std::vector<ClipboardEntry>, std::string> items() const override {
    if (unreadable) return std::unexpected(std::string("the clipboard history is switched off"));
    return entries;
  }
  std::expected<SetContentStatus, std::string> set_as_content(uint64_t id) override {
    set_ids.push_back(id);
    return status;
  }
};

}  // namespace quelto::platform
