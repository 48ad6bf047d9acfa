// The clipboard history on Linux, where the desktop keeps none: a recorder
// of what is put on the clipboard while the program runs. The desktop shell
// feeds it from the clipboard's owner changes and lends it the means to
// write the clipboard; until a shell is attached the history just stays
// empty and nothing can be put back.
//
// Like the Windows history it holds at most 25 entries (the oldest goes),
// copying the text that is already the newest entry adds nothing, and
// putting an entry back on the clipboard makes it the newest entry, so the
// echo of that change does not add it twice. Safe to use from any thread.
//
// What Windows keeps out of its history stays out here too: text that a
// password manager marks as secret (the "x-kde-passwordManagerHint" target
// holding "secret", the desktop's counterpart of Windows' exclusion
// format), and an entry larger than the history's 4 MB per item.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/clipboard_history.h"

namespace quelto::platform {

inline constexpr const char* kPasswordManagerHintTarget = "x-kde-passwordManagerHint";

// What the clipboard's owner says about its content besides the text.
struct ClipboardHints {
  // The data of the `kPasswordManagerHintTarget` target, when offered.
  std::optional<std::string> password_manager_hint{};
};

// How the shell writes text to the clipboard.
class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;
  // False when the clipboard refused the text.
  virtual bool set_text(std::string_view text) = 0;
};

class ClipboardRecorder final : public ClipboardHistory {
 public:
  static constexpr size_t kCapacity = 25;
  static constexpr size_t kMaxEntryBytes = size_t{4} << 20;

  explicit ClipboardRecorder(const common::Clock& clock);

  // The shell saw new clipboard content: text, or something without text.
  void record_text(std::string text, const ClipboardHints& hints = {});
  void record_other(const ClipboardHints& hints = {});
  // The shell's clipboard writer, kept until replaced; null detaches it.
  void attach_writer(ClipboardWriter* writer);

  std::expected<std::vector<ClipboardEntry>, std::string> items() const override;
  std::expected<SetContentStatus, std::string> set_as_content(uint64_t id) override;

 private:
  void push_front(std::optional<std::string> text);

  const common::Clock& clock_;
  mutable std::mutex mutex_;
  std::deque<ClipboardEntry> entries_;  // newest first
  uint64_t next_id_ = 1;
  ClipboardWriter* writer_ = nullptr;
};

// The program's recorder, which the desktop shell feeds.
ClipboardRecorder& clipboard_recorder();

}  // namespace quelto::platform
