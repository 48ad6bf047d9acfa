// The clipboard history as the clipboard commands see it: the entries the
// user copied, newest first, each with the time it was copied as a Windows
// FILETIME (100-nanosecond intervals since 1601-01-01 00:00 UTC) and its
// text when it offers text; and making one entry the clipboard's content
// again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace quelto::platform {

struct ClipboardEntry {
  uint64_t id = 0;        // names the entry for `set_as_content`; never reused
  int64_t timestamp = 0;  // FILETIME of the copy
  std::optional<std::string> text;  // nothing for pictures, files and other content

  bool operator==(const ClipboardEntry&) const = default;
};

// The outcome of making an entry the content, numbered as Windows numbers
// SetHistoryItemAsContentStatus.
enum class SetContentStatus : int { Success = 0, AccessDenied = 1, ItemDeleted = 2 };

class ClipboardHistory {
 public:
  virtual ~ClipboardHistory() = default;
  // The entries, newest first, returned once the whole history has been
  // read; an error text when it cannot be read.
  virtual std::expected<std::vector<ClipboardEntry>, std::string> items() const = 0;
  // Puts the entry `id` on the clipboard; an error text when the clipboard
  // cannot be reached at all.
  virtual std::expected<SetContentStatus, std::string> set_as_content(uint64_t id) = 0;
};

// The FILETIME of a point in time.
int64_t filetime_from(common::TimePoint at);

}  // namespace quelto::platform
