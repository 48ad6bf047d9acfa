/*
 * Keeps the clipboard entries in a deque behind one mutex. New content enters through record_text
 * or record_other, which turn away what must not be kept before push_front numbers and dates it.
 * set_as_content sends an entry's text out through the attached writer, then replaces the entry
 * with a new one at the front, under a new id.
 */
#include "src/platform/clipboard_recorder.h"

#include <algorithm>

namespace quelto::platform {

int64_t filetime_from(common::TimePoint at) {
  // 1601-01-01 lies 11644473600 seconds before the Unix epoch.
  constexpr int64_t kEpochOffset = 116444736000000000;
  // One second after the Unix epoch is 10,000,000 intervals, which gives 116444736010000000.
  const auto intervals = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
      at.time_since_epoch());
  return intervals.count() + kEpochOffset;
}

ClipboardRecorder::ClipboardRecorder(const common::Clock& clock) : clock_(clock) {}

// The caller must hold mutex_. Each call adds one entry, so removing one is enough to stay within
// kCapacity.
void ClipboardRecorder::push_front(std::optional<std::string> text) {
  entries_.push_front({.id = next_id_++, .timestamp = filetime_from(clock_.now()), .text = std::move(text)});
  if (entries_.size() > kCapacity) entries_.pop_back();
}

namespace {

bool marked_secret(const ClipboardHints& hints) { return hints.password_manager_hint == "secret"; }

}  // namespace

void ClipboardRecorder::record_text(std::string text, const ClipboardHints& hints) {
  if (marked_secret(hints) || text.size() > kMaxEntryBytes) return;
  std::lock_guard lock(mutex_);
  // Compares with the newest entry only: copying A, B, A leaves three entries.
  if (!entries_.empty() && entries_.front().text == text) return;
  push_front(std::move(text));
}

void ClipboardRecorder::record_other(const ClipboardHints& hints) {
  if (marked_secret(hints)) return;
  std::lock_guard lock(mutex_);
  push_front(std::nullopt);
}

void ClipboardRecorder::attach_writer(ClipboardWriter* writer) {
  std::lock_guard lock(mutex_);
  writer_ = writer;
}

std::expected<std::vector<ClipboardEntry>, std::string> ClipboardRecorder::items() const {
  std::lock_guard lock(mutex_);
  return std::vector<ClipboardEntry>(entries_.begin(), entries_.end());
}

std::expected<SetContentStatus, std::string> ClipboardRecorder::set_as_content(uint64_t id) {
  std::unique_lock lock(mutex_);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const ClipboardEntry& e) { return e.id == id; });
  if (found == entries_.end()) return SetContentStatus::ItemDeleted;
  if (!writer_) return std::unexpected(std::string("no desktop shell is attached to write the clipboard"));
  ClipboardWriter* writer = writer_;
  // Copied because the entry may be dropped once the lock is released.
  const std::optional<std::string> text = found->text;
  if (!text) return SetContentStatus::AccessDenied;
  // The shell may report the change back at once; that must not find the
  // lock held.
  lock.unlock();
  if (!writer->set_text(*text)) return SetContentStatus::AccessDenied;
  lock.lock();
  // Searched again, since recordings made while the lock was open invalidate the iterator and may
  // have pushed the entry out.
  found = std::find_if(entries_.begin(), entries_.end(), [&](const ClipboardEntry& e) { return e.id == id; });
  if (found != entries_.end()) entries_.erase(found);
  // With B(2), A(1) and id 1, an echo during the write has already added A(3), so erasing A(1) is
  // enough. Without an echo B(2) is in front, and A is pushed as entry 3.
  if (entries_.empty() || entries_.front().text != text) push_front(text);
  return SetContentStatus::Success;
}

ClipboardRecorder& clipboard_recorder() {
  static ClipboardRecorder recorder(common::system_clock());
  return recorder;
}

}  // namespace quelto::platform
